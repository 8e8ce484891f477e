/*
 * Feeds the same samples and ramps to one build of the kernel and to a plain reference, then
 * compares output and smoother state as bit patterns, so that a difference in the last place
 * fails. The kernel moves the smoothers it is given through the block's pointers and the reference
 * moves its own pair, so both need the same starts and targets and one run per block. Where the
 * kernel writes over its input, the expected samples or a copy of the input are made first. The
 * parameterised tests run once per instruction set.
 */
#include <gtest/gtest.h>

#include "helpers/StraightforwardAudioPath.h"
#include "processor/AudioPathKernel.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>
#include <xmmintrin.h>

// Both builds of the kernel against the plain per-sample loop and against
// FloatVectorOperations::findMinAndMax, bit for bit.

namespace
{
    using InstructionSet = AudioPathKernel::InstructionSet;

    // Copying the bytes is a defined way to read a float's representation. Compared as bits, +0
    // and -0 differ and a NaN equals the same NaN, neither of which holds for ==.
    uint32_t bitsOf (float x)
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    bool sameBits (const float* x, const float* y, int n)
    {
        return n <= 0 || std::memcmp (x, y, sizeof (float) * (size_t) n) == 0;
    }

    bool sameBits (juce::Range<float> x, juce::Range<float> y)
    {
        return bitsOf (x.getStart()) == bitsOf (y.getStart()) && bitsOf (x.getEnd()) == bitsOf (y.getEnd());
    }

    // Starts and targets that make the ramps cross zero, binades and denormals, end on
    // signed zeros, and take steps far below one unit in the last place.
    float interestingValue (std::mt19937& random, float scale)
    {
        // 1.0e-39 is below the smallest normal float (about 1.18e-38), so it is a denormal. The
        // specials are returned without scale: a direction drawn with scale 1 can still be -2,
        // outside the range of the uniform values.
        const float specials[] = { 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 0.25f, 1.0e-39f, -1.0e-39f, 1.0e-30f, 3.0e-8f, -2.0f, 0.999999f };
        const float uniform = std::uniform_real_distribution<float> (-1.0f, 1.0f) (random);

        switch (random() % 4)
        {
            case 0:
                return specials[random() % std::size (specials)];
            case 1:
                return uniform * 1.0e-6f;
            default:
                return uniform * scale;
        }
    }

    int rampLength (std::mt19937& random)
    {
        // A length of 0 makes the next target a jump instead of a ramp. 7, 8 and 9 end a ramp just
        // before, on and just after eight floats, the width of an AVX register.
        const int lengths[] = { 0, 1, 2, 7, 8, 9, 16, 17, 480, 4800 };
        return random() % 2 == 0 ? lengths[random() % std::size (lengths)] : 1 + (int) (random() % 3000);
    }

    int blockLength (std::mt19937& random)
    {
        // The half that is not from the list runs from 0 to 699, so empty blocks do come up.
        const int lengths[] = { 1, 3, 17, 64, 512, 2048 };
        return random() % 2 == 0 ? lengths[random() % std::size (lengths)] : (int) (random() % 700);
    }

    // The kernel's smoothers and the reference's plain ones, kept in step.
    struct Smoothers
    {
        RampedValue direction, gain;
        TestHelpers::StraightforwardAudioPath reference;

        // Puts both pairs at rest on the given values: reset() stores the ramp length and stays on
        // the target, so nothing moves until setTargets(). With a length of 0 the later target is
        // taken at once.
        void start (float directionValue, int directionSteps, float gainValue, int gainSteps)
        {
            direction.setCurrentAndTargetValue (directionValue);
            direction.reset (directionSteps);
            gain.setCurrentAndTargetValue (gainValue);
            gain.reset (gainSteps);
            reference.direction.setCurrentAndTargetValue (directionValue);
            reference.direction.reset (directionSteps);
            reference.gain.setCurrentAndTargetValue (gainValue);
            reference.gain.reset (gainSteps);
        }

        // A new target starts a full-length ramp from wherever the current value stands, even in
        // the middle of an older ramp. Both pairs need the call between the same two blocks, or
        // their steps differ from there on.
        void setTargets (float directionTarget, float gainTarget)
        {
            direction.setTargetValue (directionTarget);
            gain.setTargetValue (gainTarget);
            reference.direction.setTargetValue (directionTarget);
            reference.gain.setTargetValue (gainTarget);
        }
    };

    ::testing::AssertionResult sameState (const juce::SmoothedValue<float>& kernel, const juce::SmoothedValue<float>& reference)
    {
        // Two smoothers can hold the same value while one still ramps, so the flag is compared
        // too. The step size is not compared here; a difference in it could show in the following
        // blocks, which go on from this state.
        if (bitsOf (kernel.getCurrentValue()) != bitsOf (reference.getCurrentValue()) || kernel.isSmoothing() != reference.isSmoothing())
            return ::testing::AssertionFailure() << "value " << kernel.getCurrentValue() << " against " << reference.getCurrentValue()
                                                 << ", smoothing " << kernel.isSmoothing() << " against " << reference.isSmoothing();

        return ::testing::AssertionSuccess();
    }

    class AudioPathKernelTest : public ::testing::TestWithParam<InstructionSet>
    {
    protected:
        // A skip in SetUp() keeps the test body from running, which matters because an AVX2
        // instruction on a processor without it ends the process with an illegal instruction.
        void SetUp() override
        {
            if (! AudioPathKernel::canRun (GetParam()))
                GTEST_SKIP() << "this processor cannot run the AVX2 build";
        }
    };
}

namespace
{
    /** Random ramps, blocks and buffers through one build of the kernel, against the plain
        loop in the same floating-point environment. */
    void runRandomRamps (InstructionSet instructionSet, unsigned seed, int runs)
    {
        std::mt19937 random (seed);

        for (int run = 0; run < runs; ++run)
        {
            Smoothers smoothers;
            smoothers.start (interestingValue (random, 1.0f), rampLength (random), interestingValue (random, 3.0f), rampLength (random));

            // In place as processBlock runs it, or into separate buffers; with or without the
            // second copy and the scans.
            const bool inPlace = random() % 2 == 0;
            const bool withCopy = random() % 2 == 0;
            const bool scanned = random() % 2 == 0;
            // Capsules that show the gain itself (front 1, back 0, direction 0) or noise.
            const bool noise = random() % 4 != 0;

            // With direction 0, front 1 and back 0 the mix is (1 - 0) * (1 + 0) + 0 * (1 - 0) = 1,
            // which leaves the gain ramp bare in the output. Direction has length 0 and later
            // targets of 0, so it stays at rest.
            if (! noise)
                smoothers.start (0.0f, 0, interestingValue (random, 3.0f), rampLength (random));

            for (int blockIndex = 0; blockIndex < 6; ++blockIndex)
            {
                // New targets at most block starts, often in the middle of a running ramp.
                if (random() % 4 != 0)
                    smoothers.setTargets (noise ? interestingValue (random, 1.0f) : 0.0f, interestingValue (random, 3.0f));

                const int n = blockLength (random);
                juce::AudioBuffer<float> input (2, n);

                for (int i = 0; i < n; ++i)
                {
                    input.setSample (0, i, noise ? std::uniform_real_distribution<float> (-1.0f, 1.0f) (random) : 1.0f);
                    input.setSample (1, i, noise ? std::uniform_real_distribution<float> (-1.0f, 1.0f) (random) : 0.0f);
                }

                juce::AudioBuffer<float> expected (input);
                smoothers.reference.process (expected, true);

                // The block starts anywhere against the vectors, inside guard samples that must
                // stay as they are.
                const int shift = (int) (random() % 8);
                const float guard = -1234.5f;
                // The 16 spare samples split into shift before the block and 16 - shift after it.
                // As shift is at most 7, at least nine follow, so a whole vector of eight written
                // past the end lands in guards.
                juce::AudioBuffer<float> buffer (2, n + 16), separate (2, n + 16);

                for (auto* b : { &buffer, &separate })
                    for (int ch = 0; ch < 2; ++ch)
                        juce::FloatVectorOperations::fill (b->getWritePointer (ch), guard, n + 16);

                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, shift, input, ch, 0, n);

                AudioPathKernel::Block block;
                block.front = buffer.getReadPointer (0) + shift;
                block.back = buffer.getReadPointer (1) + shift;
                // In place, out is the same memory as front, and copy the same as back, so the
                // kernel has to read both inputs of a sample before it stores either result.
                block.out = (inPlace ? buffer.getWritePointer (0) : separate.getWritePointer (0)) + shift;
                block.copy = withCopy ? (inPlace ? buffer.getWritePointer (1) : separate.getWritePointer (1)) + shift : nullptr;
                block.numSamples = n;
                block.direction = &smoothers.direction;
                block.gain = &smoothers.gain;
                juce::Range<float> frontRange, backRange;

                if (scanned)
                {
                    block.frontRange = &frontRange;
                    block.backRange = &backRange;
                }

                AudioPathKernel::process (block, instructionSet);

                const auto where = ::testing::Message() << "run " << run << ", block " << blockIndex << " of " << n << " samples"
                                                        << " at " << shift << (inPlace ? ", in place" : ", separate")
                                                        << (withCopy ? ", copied" : "") << (scanned ? ", scanned" : "");

                for (const auto* b : { &buffer, &separate })
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < n + 16; ++i)
                        {
                            if (i < shift || i >= shift + n)
                            {
                                ASSERT_EQ (b->getSample (ch, i), guard) << where << ": sample " << i - shift << " written";
                            }
                        }

                ASSERT_TRUE (sameBits (block.out, expected.getReadPointer (0), n)) << where;

                if (withCopy)
                {
                    ASSERT_TRUE (sameBits (block.copy, expected.getReadPointer (0), n)) << where;
                }
                else if (inPlace)
                {
                    ASSERT_TRUE (sameBits (buffer.getReadPointer (1) + shift, input.getReadPointer (1), n)) << where << ": channel 1 was written";
                }

                ASSERT_TRUE (sameState (smoothers.direction, smoothers.reference.direction)) << where << ", direction";
                ASSERT_TRUE (sameState (smoothers.gain, smoothers.reference.gain)) << where << ", gain";

                if (scanned)
                {
                    // The expected range comes from the untouched input. In place, the kernel has
                    // by now overwritten the samples, so a scan made after the mix would give the
                    // range of the output.
                    ASSERT_TRUE (sameBits (frontRange, juce::FloatVectorOperations::findMinAndMax (input.getReadPointer (0), n))) << where;
                    ASSERT_TRUE (sameBits (backRange, juce::FloatVectorOperations::findMinAndMax (input.getReadPointer (1), n))) << where;
                }
            }
        }
    }
}

TEST_P (AudioPathKernelTest, RandomRampsGiveExactlyThePerSampleLoop)
{
    runRandomRamps (GetParam(), 1234, 400);
}

TEST_P (AudioPathKernelTest, RandomRampsGiveThePerSampleLoopInEveryRoundingModeAndWithDenormalsFlushed)
{
    // Hosts commonly run the audio thread with denormals flushed to zero (and read as zero);
    // the rounding modes are there for the kernel's reasoning about which sums round alike.
    struct Environment
    {
        const char* what;
        int rounding;
        bool flushDenormals;
    };

    const Environment environments[] { { "flush to zero", FE_TONEAREST, true },
                                       { "upward", FE_UPWARD, false },
                                       { "downward", FE_DOWNWARD, false },
                                       { "toward zero", FE_TOWARDZERO, true } };

    for (const auto& environment : environments)
    {
        // The control register is saved before the rounding mode changes, because on x86 it also
        // holds the mode that SSE arithmetic uses. Writing it back restores the rounding and the
        // denormal bits together.
        const auto savedCsr = _mm_getcsr();
        const auto savedRounding = std::fegetround();
        std::fesetround (environment.rounding);

        // Reads the register again rather than using savedCsr, which holds the old rounding mode
        // and would undo fesetround() for the toward-zero case.
        if (environment.flushDenormals)
            _mm_setcsr (_mm_getcsr() | 0x8040); // flush to zero, denormals are zero

        SCOPED_TRACE (environment.what);
        runRandomRamps (GetParam(), 777, 200);
        // A failed ASSERT in runRandomRamps returns from that function alone, so the environment
        // is restored either way and later tests get their normal arithmetic back. For the same
        // reason this test has to ask for a fatal failure itself before it goes on.
        std::fesetround (savedRounding);
        _mm_setcsr (savedCsr);

        if (HasFatalFailure())
            return;
    }
}

TEST_P (AudioPathKernelTest, StepsOfAFewUnitsInTheLastPlaceGiveThePerSampleLoop)
{
    // Steps of exactly k + 1/2 units in the last place, where every addition is a tie
    // rounded to even, so that the first one from an odd value moves by a different amount
    // from the rest; and slow ramps that cross a binade a fraction of a unit at a time.
    const float unit = std::ldexp (1.0f, -23); // in [1, 2)

    struct Case
    {
        float start, target;
        int steps;
    };

    // An odd halfUnits gives the k + 1/2, and an even step count keeps the target on a whole unit.
    // With 3 half units from 1 + 1 unit, 2.5 rounds to 2, then 3.5 to 4 and 5.5 to 6: first a move
    // of 1 unit, afterwards of 2. With 1 half unit, 1.5 goes to 2 and 2.5 back to 2, so the value
    // stands still until the last step sets the target.
    auto tie = [unit] (float start, int halfUnits, int evenSteps) {
        return Case { start, start + (float) halfUnits * 0.5f * unit * (float) evenSteps, evenSteps };
    };

    // Steps of 3 5/16 units down (or up, below zero) from 1 + 3k units, which round to 3 units
    // until the value is exactly 1: from there the exact sum lies below 1, where the floats
    // are half a unit apart, and rounds to 1 - 1/2 unit rather than to 1 - 3 units.
    auto landing = [unit] (float sign, int k) {
        // 212 units over 64 steps make the 3 5/16. With k = 8 the start is 24 units above 1;
        // 20.6875 rounds to 21, 17.6875 to 18 and so on, so the eighth step arrives at exactly 1.
        // The ninth meets floats half a unit apart and lands 3 1/2 units below.
        return Case { sign * (1.0f + (float) (3 * k) * unit), sign * (1.0f + (float) (3 * k - 212) * unit), 64 };
    };

    // The landings reach 1 (or -1) after 8, 16 or 24 steps, multiples of eight, and after 13 or
    // 21, which are not. The entries written out cross 1, 2, -0.5 or 0.25, where the spacing of
    // floats changes by a factor of two.
    const std::vector<Case> cases {
        landing (1.0f, 8),
        landing (1.0f, 13),
        landing (1.0f, 16),
        landing (-1.0f, 24),
        landing (-1.0f, 21),
        tie (1.0f + unit, 3, 1000),
        tie (1.0f + 2.0f * unit, 3, 1000),
        tie (1.0f + unit, 1, 778),
        tie (1.0f + 2.0f * unit, 1, 778),
        tie (1.0f + 7.0f * unit, 5, 3000),
        tie (-1.0f - unit, -3, 1000),
        tie (1.5f + unit, -3, 1000),
        { 1.0f + 10.0f * unit, 1.0f - 100.0f * unit, 60 },
        { 1.0f + 40.0f * unit, 1.0f - 70.0f * unit, 100 },
        { 1.0f + 3.0f * unit, 1.0f - 61.0f * unit, 23 },
        { 2.0f - 30.0f * unit, 2.0f + 200.0f * unit, 300 },
        { 2.0f - 9.0f * unit, 2.0f + 16.0f * unit, 7 },
        { -0.5f - 20.0f * unit, -0.5f + 90.0f * unit, 40 },
        { 0.25f + 5.0f * unit, 0.25f - 3.0f * unit, 5 },
    };

    for (const auto& c : cases)
    {
        for (const int blockSize : { 1, 3, 17, 64, 512 })
        {
            Smoothers smoothers;
            smoothers.start (0.0f, 0, c.start, c.steps);
            smoothers.setTargets (0.0f, c.target);

            // Goes at least 100 samples past the end of the ramp, so the last step onto the target
            // and the steady gain after it are compared as well.
            for (int done = 0; done < c.steps + 100; done += blockSize)
            {
                // Front 1, back 0 and direction 0 give the gain itself.
                juce::AudioBuffer<float> buffer (2, blockSize);
                juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, blockSize);
                buffer.clear (1, 0, blockSize);
                juce::AudioBuffer<float> expected (buffer);
                smoothers.reference.process (expected, false);

                AudioPathKernel::Block block;
                block.front = buffer.getReadPointer (0);
                block.back = buffer.getReadPointer (1);
                block.out = buffer.getWritePointer (0);
                block.numSamples = blockSize;
                block.direction = &smoothers.direction;
                block.gain = &smoothers.gain;
                AudioPathKernel::process (block, GetParam());

                ASSERT_TRUE (sameBits (buffer.getReadPointer (0), expected.getReadPointer (0), blockSize))
                    << "from " << c.start << " to " << c.target << " in " << c.steps << " steps, blocks of " << blockSize << ", at " << done;
            }
        }
    }
}

TEST_P (AudioPathKernelTest, MixAloneIsTheMixFormula)
{
    // Without a gain stage, as PatternMixer runs it: a ramp that starts and ends mid-block.
    std::mt19937 random (99);
    RampedValue direction;
    juce::SmoothedValue<float> reference;
    direction.reset (100);
    reference.reset (100);
    direction.setTargetValue (0.8f);
    reference.setTargetValue (0.8f);

    std::vector<float> a (333), b (333), out (333);

    for (size_t i = 0; i < a.size(); ++i)
    {
        a[i] = std::uniform_real_distribution<float> (-1.0f, 1.0f) (random);
        b[i] = std::uniform_real_distribution<float> (-1.0f, 1.0f) (random);
    }

    AudioPathKernel::Block block;
    block.front = a.data();
    block.back = b.data();
    block.out = out.data();
    block.numSamples = (int) a.size();
    block.direction = &direction;
    AudioPathKernel::process (block, GetParam());

    for (size_t i = 0; i < a.size(); ++i)
    {
        const float d = reference.getNextValue();
        // At d = 0.8 this is 0.2 * (a + b) + 0.8 * (a - b), in exact arithmetic a - 0.6 * b. The
        // shorter form can round differently, so the comparison by bits ties the kernel to the
        // rounding of this order of operations.
        const float expected = (1.0f - std::abs (d)) * (a[i] + b[i]) + d * (a[i] - b[i]);
        ASSERT_EQ (bitsOf (out[i]), bitsOf (expected)) << "sample " << i;
    }
}

TEST_P (AudioPathKernelTest, ScansGiveFindMinAndMaxForSignedZerosNaNsAndInfinities)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Content
    {
        const char* what;
        std::function<float (int i, int n)> sample;
    };

    // Ordered comparisons with a NaN are false, so a scan's result can depend on where the NaN
    // stands and on the order of comparing. In the run-of-four case n = 11 gives index 6, inside
    // the last whole group 4 to 7, and n below 4 gives a negative index and no NaN. Stepping by 3,
    // the every-lane case reaches each position of a group of four or eight once n is large
    // enough.
    const std::vector<Content> contents {
        { "+0", [] (int, int) { return 0.0f; } },
        { "-0", [] (int, int) { return -0.0f; } },
        { "mixed zeros", [] (int i, int) { return (i * 7) % 3 == 0 ? -0.0f : 0.0f; } },
        { "NaN first", [=] (int i, int) { return i == 0 ? nan : (float) (i % 5) - 2.0f; } },
        { "NaN last", [=] (int i, int n) { return i == n - 1 ? nan : (float) (i % 5) - 2.0f; } },
        { "NaN in the middle", [=] (int i, int n) { return i == n / 2 ? nan : (float) (i % 5) - 2.0f; } },
        { "NaN in the last run of four", [=] (int i, int n) { return i == (n / 4) * 4 - 2 ? nan : 0.5f * (float) i; } },
        { "NaNs in every lane", [=] (int i, int) { return i % 3 == 1 ? nan : -(float) i; } },
        { "infinities", [=] (int i, int) { return i % 4 == 2 ? -inf : (i % 6 == 1 ? inf : 0.25f); } },
        { "denormals", [] (int i, int) { return (float) (i % 9 - 4) * 1.0e-40f; } },
    };

    for (const int n : { 1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 15, 16, 17, 20, 23, 64, 67, 512, 2048, 2051 })
    {
        for (const auto& content : contents)
        {
            juce::AudioBuffer<float> buffer (2, n);

            for (int i = 0; i < n; ++i)
            {
                buffer.setSample (0, i, content.sample (i, n));
                // The back channel gets the content mirrored, so where front has its NaN first,
                // back has it last.
                buffer.setSample (1, i, content.sample (n - 1 - i, n));
            }

            const juce::AudioBuffer<float> input (buffer);
            RampedValue direction, gain;
            juce::Range<float> frontRange, backRange;

            // In place, so that a scan that read after the mix would see the output.
            AudioPathKernel::Block block;
            block.front = buffer.getReadPointer (0);
            block.back = buffer.getReadPointer (1);
            block.out = buffer.getWritePointer (0);
            block.copy = buffer.getWritePointer (1);
            block.numSamples = n;
            block.direction = &direction;
            block.gain = &gain;
            block.frontRange = &frontRange;
            block.backRange = &backRange;
            AudioPathKernel::process (block, GetParam());

            EXPECT_TRUE (sameBits (frontRange, juce::FloatVectorOperations::findMinAndMax (input.getReadPointer (0), n)))
                << content.what << ", " << n << " samples, front";
            EXPECT_TRUE (sameBits (backRange, juce::FloatVectorOperations::findMinAndMax (input.getReadPointer (1), n)))
                << content.what << ", " << n << " samples, back";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (AudioPathKernel,
                          AudioPathKernelTest,
                          ::testing::Values (InstructionSet::baseline, InstructionSet::avx2),
                          [] (const auto& testInfo) { return testInfo.param == InstructionSet::avx2 ? std::string ("Avx2") : std::string ("Baseline"); });

TEST (AudioPathKernel, FastestBuildIsOneThisProcessorRuns)
{
    EXPECT_TRUE (AudioPathKernel::canRun (AudioPathKernel::fastest()));
    EXPECT_TRUE (AudioPathKernel::canRun (InstructionSet::baseline));
    // Were canRun() to say no on a processor that has AVX2, the tests above would skip that build
    // without a failure; asking the compiler's own check here catches that.
    EXPECT_EQ (AudioPathKernel::canRun (InstructionSet::avx2), __builtin_cpu_supports ("avx2") != 0);
}
