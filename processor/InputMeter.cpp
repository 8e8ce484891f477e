#include "InputMeter.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    int32_t saturatingAdd (int32_t value, int64_t delta) noexcept
    {
        const auto sum = (int64_t) value + delta;
        return (int32_t) juce::jlimit ((int64_t) std::numeric_limits<int32_t>::min(),
                                       (int64_t) std::numeric_limits<int32_t>::max(),
                                       sum);
    }
}

void InputMeter::prepare (double newSampleRate, int samplesPerBlock) noexcept
{
    sampleRate.store (newSampleRate, relaxed);
    blockSize.store (samplesPerBlock, relaxed);
    maxPeakHoldSamples.store ((int32_t) newSampleRate, relaxed);
    peakDecayPerBlock.store (std::pow (10.0f, ((float) samplesPerBlock / (float) newSampleRate) * -2.0f), relaxed);
    decayDbPerSecond.store (40.0f, relaxed);
    lastPaintTimeMs.store (juce::Time::getMillisecondCounter(), relaxed);
}

void InputMeter::addSamplesSinceAudio (int64_t delta) noexcept
{
    auto current = samplesSinceAudio.load (relaxed);

    while (! samplesSinceAudio.compare_exchange_weak (current, saturatingAdd (current, delta), relaxed))
    {
    }
}

void InputMeter::process (const juce::AudioBuffer<float>& buffer, int channel) noexcept
{
    if (! enabled.load (relaxed))
        return;

    const int n = buffer.getNumSamples();
    float magnitude = 0.0f;

    // A channel that the block does not have reads as silence rather than past the end.
    if (n > 0 && ! buffer.hasBeenCleared() && juce::isPositiveAndBelow (channel, buffer.getNumChannels()))
        magnitude = magnitudeOf (juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (channel), n));

    process (magnitude, n);
}

void InputMeter::process (float magnitude, int n) noexcept
{
    if (! enabled.load (relaxed))
        return;

    // The plain load first spares the audio thread a locked exchange in every block but the
    // rare one after a request.
    if (resetRequested.load (relaxed) && resetRequested.exchange (false, relaxed))
    {
        samplesSinceAudio.store (0, relaxed);
    }
    else
    {
        addSamplesSinceAudio (-(int64_t) n);
    }

    // The peak: follows a louder block at once, holds, then falls one factor per block.
    auto currentPeak = peak.load (relaxed);
    const auto decayed = currentPeak * peakDecayPerBlock.load (relaxed);
    const auto holdCounter = peakHoldCounter.load (relaxed);

    if (magnitude > decayed)
    {
        currentPeak = magnitude;
        peak.store (currentPeak, relaxed);
        peakHoldCounter.store (0, relaxed);
    }
    else if ((double) holdCounter > peakHoldSeconds * sampleRate.load (relaxed))
    {
        if (currentPeak > peakFloor)
        {
            currentPeak = decayed;
            peak.store (currentPeak, relaxed);
        }
    }
    else
    {
        peakHoldCounter.store (saturatingAdd (holdCounter, blockSize.load (relaxed)), relaxed);
    }

    // The maximum: held for one second of real samples.
    if (magnitude >= maxPeak.load (relaxed))
    {
        maxPeak.store (magnitude, relaxed);
        maxPeakHoldCounter.store (0, relaxed);
    }
    else
    {
        const auto counter = saturatingAdd (maxPeakHoldCounter.load (relaxed), n);
        maxPeakHoldCounter.store (counter, relaxed);

        if (counter > maxPeakHoldSamples.load (relaxed))
        {
            // One store, so that the editor never reads the block's level in passing when
            // the held peak takes over.
            if (currentPeak > magnitude)
            {
                maxPeak.store (currentPeak, relaxed);
                maxPeakHoldCounter.store (0, relaxed);
            }
            else
            {
                maxPeak.store (magnitude, relaxed);
            }
        }
    }
}
