#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A juce::SmoothedValue<float, Linear> that also keeps the step it adds per sample, so that
    AudioPathKernel can run the ramp in its own registers and hand the result back. The
    step is worked out exactly as the base class works out its own, from the same values.

    Set the target only through this class (not through a reference to the base class), or
    the step kept here goes stale. */
class RampedValue : public juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>
{
public:
    /** The base class's setTargetValue, keeping a copy of the step it takes. */
    void setTargetValue (float newValue) noexcept
    {
        const bool changes = newValue != target;
        SmoothedValue::setTargetValue (newValue);

        if (changes && isSmoothing())
            stepSize = (target - currentValue) / (float) countdown;
    }

    /** The ramp as the kernel runs it: the state behind getNextValue. */
    struct Ramp
    {
        float value, step, target;
        int stepsLeft;
    };

    Ramp getRamp() const noexcept { return { currentValue, stepSize, target, countdown }; }

    /** Takes back a ramp that the kernel has advanced. */
    void setRamp (const Ramp& ramp) noexcept
    {
        currentValue = ramp.value;
        countdown = ramp.stepsLeft;
    }

private:
    float stepSize = 0.0f;
};

/** The audio path in one pass over a block: the pattern mix of the two capsules, the output
    gain, the copy to a second output channel and, for the meters, the minimum and maximum of
    each capsule, all from one read of the inputs.

    Every sample is bit for bit what the plain loop gives: the direction and the gain step
    once per sample as juce::SmoothedValue::getNextValue does, each output sample is
    mixSample (a, b, d) * g with the same roundings, and the ranges are those of
    juce::FloatVectorOperations::findMinAndMax, ties of signed zeros and NaNs included.

    Two builds of the same code: one for every x86-64 processor (SSE2) and one for processors
    with AVX2, chosen at run time. Neither contracts to fused multiply-adds, so the two give
    the same bits. */
class AudioPathKernel
{
public:
    enum class InstructionSet
    {
        baseline,
        avx2
    };

    /** Whether this processor can run the given build. */
    static bool canRun (InstructionSet set) noexcept;

    /** The fastest build this processor can run. */
    static InstructionSet fastest() noexcept;

    struct Block
    {
        const float* front = nullptr;
        const float* back = nullptr;
        float* out = nullptr;  // may be front
        float* copy = nullptr; // a second copy of out, may be back; nullptr for none
        int numSamples = 0;

        RampedValue* direction = nullptr;
        RampedValue* gain = nullptr; // nullptr: the mix alone, with no gain stage

        // Filled with the minimum and maximum of each input when not nullptr.
        juce::Range<float>* frontRange = nullptr;
        juce::Range<float>* backRange = nullptr;
    };

    /** Runs one block and advances the smoothers past it. Audio thread: no allocation, no
        lock. */
    static void process (const Block& block, InstructionSet set = fastest()) noexcept;
};
