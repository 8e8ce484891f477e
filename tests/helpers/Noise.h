#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace TestHelpers
{
    /** Fills every channel with uniform noise in [-amplitude, amplitude) from a seeded generator,
        so that a run sees the same samples every time; this one carries on from where the
        generator is. Inline, so that the benchmark, which does not link the test helpers,
        shares it. */
    inline void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude = 1.0f)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, random.nextFloat() * (2.0f * amplitude) - amplitude);
    }

    /** The same from a generator of its own, seeded afresh. */
    inline void fillNoise (juce::AudioBuffer<float>& buffer, int seed, float amplitude = 1.0f)
    {
        juce::Random random (seed);
        fillNoise (buffer, random, amplitude);
    }
}
