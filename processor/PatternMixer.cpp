#include "PatternMixer.h"

namespace
{
    // The steady-state loops: one constant direction for the whole run. Kept apart for the
    // in-place and the separate-buffer case so that the compiler can vectorise both without
    // a run-time overlap check failing when out == a.
    void mixSteadyInPlace (float* __restrict io, const float* __restrict b, float d, int numSamples) noexcept
    {
        const float w = 1.0f - std::abs (d);

        for (int i = 0; i < numSamples; ++i)
        {
            const float s = io[i] + b[i];
            const float t = io[i] - b[i];
            io[i] = w * s + d * t;
        }
    }

    void mixSteady (const float* __restrict a, const float* __restrict b, float* __restrict out, float d, int numSamples) noexcept
    {
        const float w = 1.0f - std::abs (d);

        for (int i = 0; i < numSamples; ++i)
        {
            const float s = a[i] + b[i];
            const float t = a[i] - b[i];
            out[i] = w * s + d * t;
        }
    }
}

PatternMixer::PatternMixer()
{
    direction.reset (441);
}

void PatternMixer::setDirection (float newDirection) noexcept
{
    pendingTarget.store (juce::jlimit (-1.0f, 1.0f, newDirection), std::memory_order_relaxed);
}

void PatternMixer::reset (double sampleRate, double rampSeconds) noexcept
{
    applyPendingTarget();
    direction.reset (sampleRate, rampSeconds);
}

void PatternMixer::process (const float* a, const float* b, float* out, int numSamples) noexcept
{
    applyPendingTarget();

    if (numSamples <= 0)
        return;

    int i = 0;

    if (direction.isSmoothing())
    {
        // A local copy of the smoother lives in registers: the output pointer cannot alias it,
        // so the ramp costs no reload or store per sample. Same steps as getNextValue on the
        // member, hence the same samples.
        auto smoother = direction;

        for (; i < numSamples && smoother.isSmoothing(); ++i)
            out[i] = PatternMath::mixSample (a[i], b[i], smoother.getNextValue());

        direction = smoother;
    }

    if (i < numSamples)
    {
        const float d = direction.getTargetValue();

        if (out == a)
            mixSteadyInPlace (out + i, b + i, d, numSamples - i);
        else
            mixSteady (a + i, b + i, out + i, d, numSamples - i);
    }
}
