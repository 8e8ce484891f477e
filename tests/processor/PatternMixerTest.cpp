/*
 * Checks the mixer that blends a front and a back capsule signal into one pattern, with weights
 * that follow a smoothed direction between -1 and 1. setDirection sets a target, reset fixes the
 * ramp length and jumps to that target, and process moves the smoother one step per sample while
 * it mixes. The tests therefore separate settled mixers, set up by the helper, from mixers whose
 * direction changes after reset.
 */
#include <gtest/gtest.h>

#include "processor/PatternMixer.h"

#include <vector>

namespace
{
    // Weights of the front and back capsule at the mixer's current direction, read by mixing
    // one sample of each capsule alone. Advances the smoother by two samples.
    std::pair<float, float> weightsOf (PatternMixer& mixer)
    {
        const float one = 1.0f, zero = 0.0f;
        float front = 0.0f, back = 0.0f;
        // With one input at 1 and the other at 0, the output is the weight itself. The two reads
        // use consecutive samples, so they belong to the same direction only when no ramp is
        // running.
        mixer.process (&one, &zero, &front, 1);
        mixer.process (&zero, &one, &back, 1);
        return { front, back };
    }

    void prepared (PatternMixer& mixer, float direction, double sampleRate = 48000.0)
    {
        // The direction goes in before the reset, which takes it over at once; in the other order
        // the mixer would start with a ramp. 0.01 s gives 480 steps at 48 kHz.
        mixer.setDirection (direction);
        mixer.reset (sampleRate, 0.01);
    }
}

TEST (PatternMixer, CapsuleWeightsAtTheNamedPatterns)
{
    struct Case
    {
        float direction, front, back;
    };

    // The expected weights follow front = min (1, 1 + 2d) and back = min (1, 1 - 2d). For d =
    // -0.75 that is -0.5 and 1. These values are exact in binary, so they can be compared without
    // a tolerance.
    for (const auto& c : { Case { -1.0f, -1.0f, 1.0f }, Case { -0.5f, 0.0f, 1.0f }, Case { 0.0f, 1.0f, 1.0f }, Case { 0.5f, 1.0f, 0.0f }, Case { 1.0f, 1.0f, -1.0f }, Case { 0.25f, 1.0f, 0.5f }, Case { -0.75f, -0.5f, 1.0f } })
    {
        PatternMixer mixer;
        prepared (mixer, c.direction);
        const auto [front, back] = weightsOf (mixer);
        EXPECT_EQ (front, c.front) << "direction " << c.direction;
        EXPECT_EQ (back, c.back) << "direction " << c.direction;
    }
}

TEST (PatternMixer, SignalReachingBothCapsulesAlike)
{
    struct Case
    {
        float direction, gain;
    };

    // Equal inputs are scaled by the sum of both weights, 2 - 2|d|: doubled at 0, unchanged at 0.5
    // and cancelled at either end.
    for (const auto& c : { Case { 0.0f, 2.0f }, Case { 0.5f, 1.0f }, Case { -0.5f, 1.0f }, Case { 1.0f, 0.0f }, Case { -1.0f, 0.0f } })
    {
        PatternMixer mixer;
        prepared (mixer, c.direction);

        const std::vector<float> a { 0.25f, -0.5f, 1.0f, 0.125f };
        std::vector<float> out (a.size());
        mixer.process (a.data(), a.data(), out.data(), (int) a.size());

        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ (out[i], c.gain * a[i]) << "direction " << c.direction << ", sample " << i;
    }
}

TEST (PatternMixer, DirectionIsLimitedToItsRange)
{
    PatternMixer mixer;
    mixer.setDirection (2.0f);
    EXPECT_EQ (mixer.getTargetDirection(), 1.0f);
    mixer.setDirection (-3.0f);
    EXPECT_EQ (mixer.getTargetDirection(), -1.0f);
}

TEST (PatternMixer, ConstructedWithA441StepRampAtZero)
{
    PatternMixer mixer;
    EXPECT_EQ (mixer.getSmoother().getCurrentValue(), 0.0f);
    EXPECT_EQ (mixer.getSmoother().getTargetValue(), 0.0f);

    mixer.setDirection (1.0f);
    // This mixer was not reset, so it still has its initial ramp length of 441 steps, 10 ms at
    // 44.1 kHz. After 440 samples one step is left, and the next sample ends the ramp.
    std::vector<float> front (441, 1.0f), back (441, 0.0f), out (441);
    mixer.process (front.data(), back.data(), out.data(), 440);
    EXPECT_TRUE (mixer.getSmoother().isSmoothing());
    mixer.process (front.data(), back.data(), out.data(), 1);
    EXPECT_FALSE (mixer.getSmoother().isSmoothing());
}

TEST (PatternMixer, RampFromOmniToFigureOfEightTakes480SamplesAt48kHz)
{
    PatternMixer mixer;
    prepared (mixer, 0.0f);
    mixer.setDirection (1.0f);

    // Back capsule alone: its weight falls linearly from 1 to -1 (1 - 2d).
    std::vector<float> front (600, 0.0f), back (600, 1.0f), out (600);
    mixer.process (front.data(), back.data(), out.data(), 600);

    for (int i = 0; i < 480; ++i)
    {
        // The smoother steps before a sample is mixed, so sample 0 is already 1 / 480 of the way,
        // sample 239 has weight 0 and sample 479 is the first at the target.
        const float d = (float) (i + 1) / 480.0f;
        EXPECT_NEAR (out[(size_t) i], 1.0f - 2.0f * d, 1.0e-4f) << "sample " << i;
    }

    EXPECT_EQ (out[479], -1.0f);
    EXPECT_EQ (out[478] > -1.0f, true) << "the ramp ended early";

    for (size_t i = 480; i < out.size(); ++i)
        EXPECT_EQ (out[i], -1.0f) << "sample " << i;
}

TEST (PatternMixer, SameDirectionStartsNoSecondRampAndANewOneStartsFromTheValueReached)
{
    PatternMixer mixer;
    prepared (mixer, 0.0f);

    std::vector<float> front (240, 1.0f), back (240, 0.0f), out (240);

    mixer.setDirection (1.0f);
    mixer.process (front.data(), back.data(), out.data(), 240);
    const float halfway = mixer.getSmoother().getCurrentValue();
    EXPECT_NEAR (halfway, 0.5f, 1.0e-5f);

    // Repeating the target halfway must leave the 240 remaining steps as they are; a restarted
    // ramp would still be running after this block.
    mixer.setDirection (1.0f);
    mixer.process (front.data(), back.data(), out.data(), 240);
    EXPECT_FALSE (mixer.getSmoother().isSmoothing()) << "setting the same target restarted the ramp";
    EXPECT_EQ (mixer.getSmoother().getCurrentValue(), 1.0f);

    mixer.setDirection (0.0f);
    mixer.process (front.data(), back.data(), out.data(), 120);
    // 120 of 480 steps down from 1 reach 0.75. The new ramp takes a full 480 steps for the
    // remaining 0.25, so its first step is 0.25 / 480.
    mixer.setDirection (1.0f);
    const float reached = mixer.getSmoother().getCurrentValue();
    mixer.process (front.data(), back.data(), out.data(), 1);
    EXPECT_NEAR (mixer.getSmoother().getCurrentValue(), reached + (1.0f - reached) / 480.0f, 1.0e-6f);
}

TEST (PatternMixer, InPlaceGivesTheSameSamplesAsSeparateBuffers)
{
    juce::Random random (17);
    std::vector<float> a (1000), b (1000);

    for (size_t i = 0; i < a.size(); ++i)
    {
        a[i] = random.nextFloat() * 2.0f - 1.0f;
        b[i] = random.nextFloat() * 2.0f - 1.0f;
    }

    PatternMixer separate, inPlace;
    prepared (separate, -0.2f);
    prepared (inPlace, -0.2f);
    // Both mixers start from the same state and ramp for the first 480 of 1000 samples, so the
    // comparison covers the moving and the settled part.
    separate.setDirection (0.7f);
    inPlace.setDirection (0.7f);

    std::vector<float> out (a.size()), io = a;
    separate.process (a.data(), b.data(), out.data(), (int) a.size());
    inPlace.process (io.data(), b.data(), io.data(), (int) a.size());

    EXPECT_EQ (0, std::memcmp (out.data(), io.data(), out.size() * sizeof (float)));
}

TEST (PatternMixer, NothingHappensForEmptyOrNegativeBlocks)
{
    PatternMixer mixer;
    prepared (mixer, 0.0f);
    mixer.setDirection (1.0f);

    float sample = 3.0f;
    mixer.process (&sample, &sample, &sample, 0);
    // The count is signed, so a negative one must be refused as well as zero. Neither may write a
    // sample or advance the ramp, which is waiting to leave 0.
    mixer.process (&sample, &sample, &sample, -4);
    EXPECT_EQ (sample, 3.0f);
    EXPECT_EQ (mixer.getSmoother().getCurrentValue(), 0.0f);
}
