#pragma once

#include "AudioPathKernel.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** Mixes the front and back capsule of a dual-capsule microphone into one signal whose polar
    pattern follows a smoothed direction d from -1 to 1:

        out = (1 - |d|) * (a + b) + d * (a - b)

    0 is omnidirectional (a + b), +-0.5 a cardioid (one capsule alone), +-1 a figure-of-eight
    (a - b or b - a); negative directions face the back capsule.

    setDirection may be called on any thread; process runs on the audio thread. The new target
    travels through an atomic and becomes the smoother's target at the start of the next
    process call, so a change takes effect no later than the next block. */
class PatternMixer
{
public:
    PatternMixer();

    /** Limits the value to -1..1 and makes it the target of the smoothed direction. Any thread. */
    void setDirection (float newDirection) noexcept;

    /** Mixes numSamples samples of a (front) and b (back) into out. out may be a. Audio thread. */
    void process (const float* a, const float* b, float* out, int numSamples) noexcept;

    /** Makes the latest target the smoother's and hands the smoother over for one block of the
        audio path's pass (AudioPathKernel), which advances it. Audio thread. */
    RampedValue& directionForBlock() noexcept
    {
        applyPendingTarget();
        return direction;
    }

    /** Ramp length of floor(rampSeconds * sampleRate) steps; the current value jumps to the
        latest target. Must not overlap process. */
    void reset (double sampleRate, double rampSeconds) noexcept;

    /** The latest target handed to setDirection. */
    float getTargetDirection() const noexcept { return pendingTarget.load (std::memory_order_relaxed); }

    /** The smoother itself, for the audio thread and for tests that run no audio. */
    const juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& getSmoother() const noexcept { return direction; }

private:
    void applyPendingTarget() noexcept { direction.setTargetValue (pendingTarget.load (std::memory_order_relaxed)); }

    RampedValue direction;
    std::atomic<float> pendingTarget { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternMixer)
};

namespace PatternMath
{
    /** One sample of the mix at direction d; s and t are read before anything is written. */
    inline float mixSample (float a, float b, float d) noexcept
    {
        const float s = a + b;
        const float t = a - b;
        return (1.0f - std::abs (d)) * s + d * t;
    }
}
