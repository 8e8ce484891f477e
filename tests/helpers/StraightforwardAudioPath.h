#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace TestHelpers
{
    /** The plug-in's audio path written the plain way: member smoothers stepped once per
        sample, the mix over the whole block, then the gain over the whole block, then the copy
        to channel 1. The tests compare processBlock's samples with it bit for bit; the
        benchmark times it beside processBlock. */
    struct StraightforwardAudioPath
    {
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> direction, gain;

        void prepare (double sampleRate, float initialDirection, float initialGain)
        {
            direction.setCurrentAndTargetValue (initialDirection);
            gain.setCurrentAndTargetValue (initialGain);
            direction.reset (sampleRate, 0.01);
            gain.reset (sampleRate, 0.1);
        }

        void process (juce::AudioBuffer<float>& buffer, bool copyToChannelOne)
        {
            auto* a = buffer.getWritePointer (0);
            const auto* b = buffer.getReadPointer (1);
            const int n = buffer.getNumSamples();

            for (int i = 0; i < n; ++i)
            {
                const float d = direction.getNextValue();
                const float s = a[i] + b[i];
                const float t = a[i] - b[i];
                a[i] = (1.0f - std::abs (d)) * s + d * t;
            }

            for (int i = 0; i < n; ++i)
                a[i] *= gain.getNextValue();

            if (copyToChannelOne && n > 0)
                buffer.copyFrom (1, 0, buffer, 0, 0, n);
        }
    };
}
