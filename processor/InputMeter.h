#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

/** The level of one capsule input for the editor's meter: a peak that holds for 150 ms and
    then falls at 40 dB per second, and a maximum that holds for one second.

    Shared without a lock by the audio thread (process), the thread that prepares it and the
    editor on the message thread. Every field that more than one of them touches is a
    lock-free atomic used with relaxed ordering; no order between fields is needed.

    Units: peakHoldCounter counts the prepared blockSize per block, whatever the block's real
    length, so the peak's hold and fall follow the number of blocks; maxPeakHoldCounter and
    samplesSinceAudio count real samples. */
struct InputMeter
{
    std::atomic<float> peak { 0.0f };
    std::atomic<float> peakDecayPerBlock { 0.0f };
    std::atomic<int32_t> peakHoldCounter { 0 };
    std::atomic<float> maxPeak { 0.0f };
    std::atomic<int32_t> maxPeakHoldCounter { 0 };
    std::atomic<int32_t> maxPeakHoldSamples { 0 };
    std::atomic<bool> enabled { false };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int32_t> blockSize { 0 };
    std::atomic<int32_t> samplesSinceAudio { 0 };
    std::atomic<uint32_t> lastPaintTimeMs { 0 };
    std::atomic<float> decayDbPerSecond { 0.0f };
    std::atomic<bool> resetRequested { false };

    /** Renews the rate-dependent fields; the levels and counters keep their values. */
    void prepare (double newSampleRate, int samplesPerBlock) noexcept;

    /** Meters one channel of a block. Audio thread: no allocation, no lock, no copy. */
    void process (const juce::AudioBuffer<float>& buffer, int channel) noexcept;

    /** Meters a block of numSamples samples whose largest absolute sample, as magnitudeOf
        gives it, is already known. Audio thread. */
    void process (float magnitude, int numSamples) noexcept;

    /** The level of a block from the range of its samples: the larger of -minimum and maximum. */
    static float magnitudeOf (juce::Range<float> range) noexcept { return juce::jmax (-range.getStart(), range.getEnd()); }

    /** Adds to samplesSinceAudio, stopping at the 32-bit limits instead of wrapping. Any thread. */
    void addSamplesSinceAudio (int64_t delta) noexcept;

    static constexpr float peakFloor = 0.00001f;
    static constexpr double peakHoldSeconds = 0.15;

    // The atomics already make the record non-copyable; a declared copy constructor would
    // take away the plain default construction that the processor relies on.
    JUCE_LEAK_DETECTOR (InputMeter)
};

static_assert (std::atomic<float>::is_always_lock_free && std::atomic<double>::is_always_lock_free
                   && std::atomic<int32_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
               "the meter fields must be lock-free");
