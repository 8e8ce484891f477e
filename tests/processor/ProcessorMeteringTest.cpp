/*
 * Feeds known levels through a PluginProcessor and checks what its input meters record. The tests
 * that expect a measurement prepare the processor first and then switch the meters on through
 * enableMeters, since a disabled meter must keep its levels. After a block they read the meters'
 * atomics: the peaks, the sample count and resetRequested, the flag by which the editor's side
 * asks the audio side to restart the count. Two tests deal with allocation, one for processBlock
 * and one as a control for the counter. The last runs both sides on two threads, then checks a
 * single block with exact values.
 */
#include <gtest/gtest.h>

#include "helpers/AllocationCounter.h"
#include "helpers/Noise.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <atomic>
#include <thread>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    void fillChannel (juce::AudioBuffer<float>& buffer, int channel, float value)
    {
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), value, buffer.getNumSamples());
    }

    // Zeroes the peak before switching the meter on. In the other order, a block running on the
    // audio thread could measure a first peak and have it wiped here. maxPeak and the sample count
    // stay as they are.
    void enableMeters (PluginProcessor& processor)
    {
        for (auto* meter : processor.inputMeters)
        {
            meter->peak = 0.0f;
            meter->enabled = true;
        }
    }

    // The ASSERT returns from this helper alone: a refused layout marks the test as failed, but
    // the calling test still goes on.
    void setStereoOutput (PluginProcessor& processor)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (processor.setBusesLayout (layout));
    }
}

//==============================================================================
TEST (ProcessorMetering, BothMetersSeeTheCapsulesBeforeTheMix)
{
    // Opposite capsules at direction 0 sum to silence on both outputs.
    PluginProcessor processor;
    setStereoOutput (processor);
    processor.prepareToPlay (sampleRate, blockSize);
    enableMeters (processor);

    juce::AudioBuffer<float> buffer (2, blockSize);
    fillChannel (buffer, 0, 0.5f);
    fillChannel (buffer, 1, -0.5f);
    juce::MidiBuffer midi;

    processor.processBlock (buffer, midi);

    ASSERT_EQ (buffer.getMagnitude (0, 0, blockSize), 0.0f) << "the mix of opposite capsules should be silent";
    ASSERT_EQ (buffer.getMagnitude (1, 0, blockSize), 0.0f) << "the stereo copy should be silent";
    EXPECT_EQ (processor.inputMeters[0]->peak.load(), 0.5f) << "the front meter must see the unprocessed front capsule";
    EXPECT_EQ (processor.inputMeters[1]->peak.load(), 0.5f) << "the back meter must see the unprocessed back capsule";
    EXPECT_EQ (processor.inputMeters[0]->maxPeak.load(), 0.5f);
    EXPECT_EQ (processor.inputMeters[1]->maxPeak.load(), 0.5f);
    // One metered block of 512 samples takes the count from 0 to -512. The last test expects 0
    // after a block of the same length because a reset is pending there.
    EXPECT_EQ (processor.inputMeters[0]->samplesSinceAudio.load(), -blockSize);
    EXPECT_EQ (processor.inputMeters[1]->samplesSinceAudio.load(), -blockSize);
}

TEST (ProcessorMetering, MetersKeepTheirLevelsWhileDisabled)
{
    PluginProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    fillChannel (buffer, 0, 0.5f);
    fillChannel (buffer, 1, 0.25f);
    juce::MidiBuffer midi;

    processor.processBlock (buffer, midi);

    for (auto* meter : processor.inputMeters)
    {
        EXPECT_EQ (meter->peak.load(), 0.0f) << "a meter with no slider must not measure";
        EXPECT_EQ (meter->samplesSinceAudio.load(), 0);
    }
}

TEST (ProcessorMetering, ProcessBlockAllocatesNothingWithMetersOn)
{
    PluginProcessor processor;
    setStereoOutput (processor);
    processor.prepareToPlay (sampleRate, blockSize);
    enableMeters (processor);
    // One meter starts with a reset pending and the other without, so the first block has to
    // handle both situations while allocations are counted.
    processor.inputMeters[1]->resetRequested = true;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (5250);

    // Shorter blocks, a single sample and an empty block all go through the meters.
    const int sizes[] = { blockSize, 1, 0, 333, 64, blockSize };
    int64_t numAllocations = 0;

    for (int round = 0; round < 20; ++round)
    {
        for (auto size : sizes)
        {
            // Resizing and filling come before the counter is created, so that only processBlock
            // is counted. The last argument lets the buffer keep its memory when it shrinks.
            buffer.setSize (2, size, false, false, true);

            TestHelpers::fillNoise (buffer, random);

            TestHelpers::ScopedAllocationCounter counter;
            processor.processBlock (buffer, midi);
            numAllocations += counter.getCount();
        }
    }

    EXPECT_EQ (numAllocations, 0) << "processBlock allocated with both meters enabled";
    EXPECT_GT (processor.inputMeters[0]->maxPeak.load(), 0.0f) << "the meters should have measured";
    EXPECT_FALSE (processor.inputMeters[1]->resetRequested.load());
}

TEST (ProcessorMetering, AllocationCounterNoticesAnAllocation)
{
    TestHelpers::ScopedAllocationCounter counter;
    auto block = std::make_unique<juce::AudioBuffer<float>> (2, blockSize);
    EXPECT_GT (counter.getCount(), 0) << "the allocation counter is blind, so a zero count proves nothing";
}

//==============================================================================
// The editor's side of the meters (what the capsule sliders do on the message thread) against
// blocks on an audio thread: every field both sides touch must be a whole atomic value, which
// ThreadSanitizer checks in its build.
TEST (ProcessorMetering, EditorSideRunsAgainstBlocksWithoutRaces)
{
    PluginProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    constexpr float level = 0.5f;
    constexpr int minimumBlocks = 2000;
    constexpr int minimumEditorRounds = 200;
    // The two loops depend on each other but cannot deadlock: the editor loop runs on until
    // audioDone is set, and the audio loop ends once 2000 blocks and 200 editor rounds have both
    // been reached.
    std::atomic<int> editorRounds { 0 };
    std::atomic<bool> audioDone { false };

    // The audio side runs until both sides have done their share, so that they overlap
    // however the threads are scheduled.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < minimumBlocks || editorRounds.load() < minimumEditorRounds; ++block)
        {
            const auto size = block % 7 == 0 ? 100 : blockSize;
            buffer.setSize (2, size, false, false, true);
            // Blocks 0 to 49 carry 0.5 in front, blocks 50 to 99 silence, and so on, while the
            // back stays at -0.5, whose magnitude is the same level.
            fillChannel (buffer, 0, (block / 50) % 2 == 0 ? level : 0.0f);
            fillChannel (buffer, 1, -level);
            processor.processBlock (buffer, midi);
        }

        audioDone = true;
    });

    // The editor opens: the sliders zero the peak and switch metering on while blocks run.
    enableMeters (processor);
    bool levelsInRange = true;

    while (! audioDone.load())
    {
        for (auto* meter : processor.inputMeters)
        {
            const auto peak = meter->peak.load();
            const auto maxPeak = meter->maxPeak.load();
            levelsInRange = levelsInRange && peak >= 0.0f && peak <= level && maxPeak >= 0.0f && maxPeak <= level;

            // At 48 kHz this adds about 1584 samples, the audio due in 33 ms. With a block size of
            // 512 the limit below is 1024, so a single round can carry the count from zero past
            // it.
            meter->addSamplesSinceAudio ((int64_t) (meter->sampleRate.load() * 0.033));
            meter->lastPaintTimeMs = juce::Time::getMillisecondCounter();

            const auto limit = 2 * meter->blockSize.load();

            if (meter->samplesSinceAudio.load() >= limit)
            {
                meter->samplesSinceAudio = limit;
                meter->resetRequested = true;
                // A block may store its own peak between this load and this store. Whichever write
                // lands last, the value stays between 0 and level, so the range check above holds.
                meter->peak = meter->peak.load() * 0.859f;
            }
        }

        ++editorRounds;
        std::this_thread::yield();
    }

    // From here on this thread alone calls processBlock, which lets the checks below ask for exact
    // values.
    audio.join();

    EXPECT_TRUE (levelsInRange) << "the editor read a level that no block had";

    // Audio resumes: the first block clears the request and restarts the count.
    for (auto* meter : processor.inputMeters)
        meter->resetRequested = true;

    juce::AudioBuffer<float> buffer (2, blockSize);
    fillChannel (buffer, 0, level);
    fillChannel (buffer, 1, level);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (auto* meter : processor.inputMeters)
    {
        EXPECT_FALSE (meter->resetRequested.load());
        EXPECT_EQ (meter->samplesSinceAudio.load(), 0);
        EXPECT_EQ (meter->peak.load(), level);
        meter->enabled = false;
    }
}
