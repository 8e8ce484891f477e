/*
 * Checks the whole processor: its initial values, bus layouts, ramps, saved state and audio path.
 * Tests set parameters, prepare the processor and run blocks through processBlock, which meters
 * the two input channels, mixes them by direction and applies the output gain in the same buffer.
 * A value set before prepareToPlay is in force from the first sample, while one set afterwards is
 * reached by a ramp, so the order of these calls decides what a test measures. The audio tests at
 * the end compare the output bit for bit with a plain reference, count allocations and change
 * parameters from other threads.
 */
#include <gtest/gtest.h>

#include "helpers/AllocationCounter.h"
#include "helpers/Noise.h"
#include "helpers/ParameterHelpers.h"
#include "helpers/StraightforwardAudioPath.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using TestHelpers::fillNoise;
using TestHelpers::rawValue;
using TestHelpers::setParameter;

namespace
{
    constexpr double sampleRate = 48000.0;

    // Returns void because ASSERT_TRUE can only be used in such functions. The tests call it
    // before prepareToPlay, so that preparation sees the final layout.
    void useOutputLayout (PluginProcessor& processor, const juce::AudioChannelSet& output)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (output);
        ASSERT_TRUE (processor.setBusesLayout (layout));
    }
}

//==============================================================================
TEST (PluginProcessor, ConstructionValues)
{
    PluginProcessor processor;

    EXPECT_EQ (processor.getName(), "ORVIX Duplexa Pattern");
    EXPECT_EQ (processor.getPatternMixer().getSmoother().getCurrentValue(), 0.0f);
    // The gain is still silent here although the output parameter defaults to 0 dB; only
    // preparation takes the parameter over.
    EXPECT_EQ (processor.getOutputGain().getCurrentValue(), 0.0f);
    EXPECT_EQ (processor.getOutputGain().getTargetValue(), 0.0f);
    EXPECT_EQ (processor.getGroupIndex(), 0);
    // This type name becomes the root tag of the saved XML.
    EXPECT_EQ (processor.parameters.state.getType().toString(), "parameters");

    ASSERT_EQ (processor.inputMeters.size(), 2);
    for (auto* meter : processor.inputMeters)
    {
        EXPECT_EQ (meter->peak.load(), 0.0f);
        EXPECT_EQ (meter->maxPeak.load(), 0.0f);
        EXPECT_FALSE (meter->enabled.load());
    }

    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    // Stereo in and mono out is the layout of each test that does not choose another.
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);
}

TEST (PluginProcessor, FirstPreparationBringsTheGainToItsParameterWithoutARamp)
{
    PluginProcessor processor;
    processor.prepareToPlay (sampleRate, 512);

    // The gain goes from its initial 0 straight to 1. With a ramp, playback would start with a
    // fade-in.
    EXPECT_EQ (processor.getOutputGain().getCurrentValue(), 1.0f);
    EXPECT_FALSE (processor.getOutputGain().isSmoothing());
    EXPECT_FALSE (processor.getPatternMixer().getSmoother().isSmoothing());
}

TEST (PluginProcessor, OutputGainTargetsForTheVolume)
{
    struct Case
    {
        float decibels, gain;
    };

    PluginProcessor processor;

    // The bottom of the range is true silence: -50 dB gives 0, not the 0.0031623 of the decibel
    // formula. One step up, -49.9 dB follows the formula again with 10 ^ (-49.9 / 20) = 0.0031989.
    for (const auto& c : { Case { -50.0f, 0.0f }, Case { -6.0f, 0.5011872f }, Case { 0.0f, 1.0f }, Case { -49.9f, 0.0031989f } })
    {
        setParameter (processor, ParameterIds::output, c.decibels);
        EXPECT_NEAR (processor.getOutputGainTarget(), c.gain, 1.0e-6f) << c.decibels << " dB";
    }

    EXPECT_EQ (PluginProcessor::gainForDecibels (-50.0f), 0.0f);
    EXPECT_EQ (PluginProcessor::gainForDecibels (-80.0f), 0.0f);
}

TEST (PluginProcessor, RampLengthsAfterPreparation)
{
    struct Case
    {
        const char* id;
        float from, to;
        int rampSamples;
    };

    // At 48 kHz the direction ramps for 10 ms and the gain for 100 ms. The start value is set
    // before preparation and the end value after it, so exactly one ramp runs.
    for (const auto& c : { Case { ParameterIds::direction, 0.0f, 1.0f, 480 }, Case { ParameterIds::output, 0.0f, -6.0f, 4800 } })
    {
        PluginProcessor processor;
        setParameter (processor, c.id, c.from);
        processor.prepareToPlay (sampleRate, 512);
        setParameter (processor, c.id, c.to);

        // The IDs are character pointers; making one side a std::string compares the text instead
        // of the addresses.
        const bool isDirection = std::string (c.id) == ParameterIds::direction;
        auto smoothing = [&] { return isDirection ? processor.getPatternMixer().getSmoother().isSmoothing()
                                                  : processor.getOutputGain().isSmoothing(); };

        // One sample per block lets the loop count the ramp to the sample. The limit of 100000
        // ends the loop if a ramp never finishes.
        juce::AudioBuffer<float> buffer (2, 1);
        juce::MidiBuffer midi;
        int samples = 0;

        do
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            ++samples;
        } while (smoothing() && samples < 100000);

        EXPECT_EQ (samples, c.rampSamples) << c.id;
    }
}

TEST (PluginProcessor, MonoOutputKeepsTheBackCapsuleOnChannelOneAndStereoCopiesTheMix)
{
    for (const bool stereo : { false, true })
    {
        PluginProcessor processor;
        useOutputLayout (processor, stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono());
        setParameter (processor, ParameterIds::direction, 0.0f);
        setParameter (processor, ParameterIds::output, -6.0f);
        processor.prepareToPlay (sampleRate, 64);

        juce::AudioBuffer<float> buffer (2, 64);
        fillNoise (buffer, 3);
        // processBlock writes its result over the input, so the expected values need a copy taken
        // beforehand.
        juce::AudioBuffer<float> input (buffer);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        const float gain = processor.getOutputGainTarget();

        for (int i = 0; i < 64; ++i)
        {
            // Direction 0 weighs both capsules with 1, which leaves the plain sum. Both parameters
            // were set before preparation, so the gain is constant from the first sample and the
            // result can be compared exactly.
            const float expected = (input.getSample (0, i) + input.getSample (1, i)) * gain;
            EXPECT_EQ (buffer.getSample (0, i), expected) << "sample " << i;
            // The buffer has two channels in both layouts. With a mono output, channel 1 is not an
            // output and must still hold the input of the back capsule.
            EXPECT_EQ (buffer.getSample (1, i), stereo ? expected : input.getSample (1, i))
                << (stereo ? "stereo" : "mono") << " output, channel 1, sample " << i;
        }
    }
}

TEST (PluginProcessor, ZeroSampleBlockChangesNothingAndStillMeters)
{
    PluginProcessor processor;
    useOutputLayout (processor, juce::AudioChannelSet::stereo());
    processor.prepareToPlay (sampleRate, 512);

    // Puts the meters in a state that a processed block must change, because an empty block
    // carries no samples that could show in the peaks.
    for (auto* meter : processor.inputMeters)
    {
        meter->enabled = true;
        meter->samplesSinceAudio = 100;
        meter->resetRequested = true;
    }

    setParameter (processor, ParameterIds::direction, 1.0f);

    juce::AudioBuffer<float> buffer (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (auto* meter : processor.inputMeters)
    {
        EXPECT_FALSE (meter->resetRequested.load()) << "the meters did not see the block";
        EXPECT_EQ (meter->samplesSinceAudio.load(), 0);
    }
}

TEST (PluginProcessor, AcceptsStereoInToMonoOrStereoOut)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        Set input, output;
        bool accepted;
    };

    const Case cases[] = {
        { Set::stereo(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::mono(), false },
        { Set::disabled(), Set::mono(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::stereo(), Set::createLCR(), false },
        { Set::stereo(), Set::quadraphonic(), false },
        { Set::ambisonic (1), Set::stereo(), false },
    };

    // isBusesLayoutSupported only answers for the layout it is given and does not apply it, so one
    // processor can serve all the cases.
    PluginProcessor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " to " << c.output.getDescription();
    }
}

//==============================================================================
TEST (PluginProcessorState, BytesAreTheFrameworkBinaryXmlOfTheParameterTree)
{
    PluginProcessor processor;
    setParameter (processor, ParameterIds::direction, 0.5f);
    setParameter (processor, ParameterIds::group, 2.0f);

    juce::MemoryBlock block;
    processor.getStateInformation (block);

    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);

    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // The block is a 4-byte magic number, a 4-byte length, the text and a zero byte. The length
    // counts the text alone, which is 9 bytes less than the block.
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0) << "no trailing zero byte";

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) length);
    EXPECT_FALSE (text.containsChar ('\n')) << "the XML is not on one line";
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters")) << text;

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "parameters");
    EXPECT_EQ (xml->getNumChildElements(), 4);

    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        ids.add (child->getStringAttribute ("id"));
    }

    // Sorting keeps the check independent of the order in which the tree holds its children.
    ids.sort (false);
    EXPECT_EQ (ids.joinIntoString (","), "param_direction,param_group,param_output,param_sidebar");
    // The state holds plain values: the third of five groups is saved as 2, where its normalised
    // value would be 0.5.
    EXPECT_EQ (xml->getChildByAttribute ("id", "param_group")->getDoubleAttribute ("value"), 2.0);
}

TEST (PluginProcessorState, RoundTripRestoresAllParametersAndTheEditorHeight)
{
    juce::MemoryBlock block;

    {
        PluginProcessor source;
        setParameter (source, ParameterIds::direction, -0.75f);
        setParameter (source, ParameterIds::output, -12.3f);
        setParameter (source, ParameterIds::group, 3.0f);
        setParameter (source, ParameterIds::sidebar, 0.0f);
        // The editor height is no parameter but a property of the same tree, so it is saved and
        // restored along with the parameters.
        source.parameters.state.setProperty ("UIsize", 333, nullptr);
        source.getStateInformation (block);
    }

    PluginProcessor restored;
    // The restored processor starts from defaults that differ from each value in the block, so a
    // value that was not restored shows up.
    restored.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (rawValue (restored, ParameterIds::direction), -0.75f);
    EXPECT_NEAR (rawValue (restored, ParameterIds::output), -12.3f, 1.0e-5f);
    EXPECT_EQ (rawValue (restored, ParameterIds::group), 3.0f);
    EXPECT_EQ (rawValue (restored, ParameterIds::sidebar), 0.0f);
    EXPECT_EQ ((int) restored.parameters.state.getProperty ("UIsize"), 333);
    EXPECT_EQ (restored.getGroupIndex(), 3) << "the restore did not reach parameterChanged";
    EXPECT_NEAR (restored.getOutputGainTarget(), PluginProcessor::gainForDecibels (-12.3f), 1.0e-6f);
}

TEST (PluginProcessorState, RootWithAnotherTagIsStillTaken)
{
    juce::XmlElement xml ("somethingElse");
    // Only the root tag is unusual here. The child has the form that the processor itself saves,
    // and one parameter alone is enough for a restore.
    auto* child = xml.createNewChildElement ("PARAM");
    child->setAttribute ("id", "param_output");
    child->setAttribute ("value", -20.0);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);

    PluginProcessor processor;
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (rawValue (processor, ParameterIds::output), -20.0f);
}

TEST (PluginProcessorState, UnreadableBlocksChangeNothing)
{
    juce::MemoryBlock good;
    {
        PluginProcessor source;
        setParameter (source, ParameterIds::output, -20.0f);
        source.getStateInformation (good);
    }

    // Builds a block with the same framing as a saved state but a free choice of magic number and
    // length, so that a case can spoil one part at a time.
    auto withHeader = [] (uint32_t magic, uint32_t length, const juce::String& text) {
        juce::MemoryOutputStream out;
        out.writeInt ((int) magic);
        out.writeInt ((int) length);
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };

    // The case with another magic number keeps the right length and valid XML, so the number alone
    // must cause the refusal. "eight bytes" is a header without text, and 30 characters end inside
    // the XML declaration, which is 38 long.
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "another magic number", withHeader (0x12345678, (uint32_t) good.getSize() - 9, juce::String::fromUTF8 ((const char*) good.getData() + 8)) },
        { "length 0", withHeader (0x21324356, 0, juce::String::fromUTF8 ((const char*) good.getData() + 8)) },
        { "text that is not XML", withHeader (0x21324356, 11, "not xml at all") },
        { "truncated XML", withHeader (0x21324356, 30, juce::String::fromUTF8 ((const char*) good.getData() + 8).substring (0, 30)) },
    };

    for (const auto& c : cases)
    {
        PluginProcessor processor;
        // -6 dB is neither the default nor the -20 dB in the good block, so both a reset and an
        // accepted block would be noticed.
        setParameter (processor, ParameterIds::output, -6.0f);
        processor.setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_EQ (rawValue (processor, ParameterIds::output), -6.0f) << c.what;
    }
}

//==============================================================================
TEST (PluginProcessorAudio, FastPathsGiveExactlyThePerSampleLoop)
{
    struct Change
    {
        // Compared with scaledBlock, not with the block number; the two are equal only for blocks
        // of 512 samples.
        int atBlock;
        float direction, decibels;
    };

    // Targets change at block boundaries; the ramps (480 and 4800 samples) end inside blocks
    // for every block size but 1, and some changes land in the middle of a running ramp. The
    // gain falls to silence at -50 dB.
    const std::vector<Change> changes {
        { 0, 0.0f, 0.0f },
        { 1, 1.0f, -6.0f },
        { 3, -0.35f, -6.0f },
        { 4, -0.35f, -50.0f },
        { 9, 0.5f, -12.3f },
        { 30, -1.0f, -0.1f },
    };

    // The meters, when on, against meters fed the untouched input block by block.
    auto sameMeter = [] (const InputMeter& meter, const InputMeter& reference) {
        // Zero and negative zero compare as equal, so the sign of maxPeak needs its own check.
        return meter.peak.load() == reference.peak.load() && meter.maxPeak.load() == reference.maxPeak.load()
               && meter.peakHoldCounter.load() == reference.peakHoldCounter.load()
               && meter.maxPeakHoldCounter.load() == reference.maxPeakHoldCounter.load()
               && meter.samplesSinceAudio.load() == reference.samplesSinceAudio.load()
               && std::signbit (meter.maxPeak.load()) == std::signbit (reference.maxPeak.load());
    };

    for (const auto set : { AudioPathKernel::InstructionSet::baseline, AudioPathKernel::InstructionSet::avx2 })
    {
        // Code for an instruction set that the processor of this machine lacks would crash, so
        // that half is left out there.
        if (! AudioPathKernel::canRun (set))
            continue;

        // AVX2 handles eight floats at once. 1, 3 and 17 leave samples over at the end of a block,
        // the other sizes divide evenly.
        for (const int blockSize : { 1, 3, 17, 64, 512, 2048 })
        {
            for (const bool stereo : { false, true })
            {
                for (const bool metered : { false, true })
                {
                    PluginProcessor processor;
                    processor.useInstructionSet (set);
                    useOutputLayout (processor, stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono());
                    setParameter (processor, ParameterIds::direction, 0.25f);
                    setParameter (processor, ParameterIds::output, -3.0f);
                    processor.prepareToPlay (sampleRate, blockSize);

                    TestHelpers::StraightforwardAudioPath reference;
                    // The reference starts from the values the parameters really hold, so snapping
                    // in a parameter cannot cause a difference between the two paths.
                    reference.prepare (sampleRate,
                                       rawValue (processor, ParameterIds::direction),
                                       PluginProcessor::gainForDecibels (rawValue (processor, ParameterIds::output)));

                    InputMeter referenceMeters[2];

                    for (int ch = 0; ch < 2; ++ch)
                    {
                        processor.inputMeters[ch]->enabled = metered;
                        referenceMeters[ch].prepare (sampleRate, blockSize);
                        referenceMeters[ch].enabled = metered;
                    }

                    // Small blocks run for about 12000 samples, enough for two full gain ramps:
                    // 4000 blocks of 3. Large ones run for at least 40 blocks.
                    const int numBlocks = juce::jmax (40, 12000 / blockSize);
                    juce::AudioBuffer<float> buffer (2, blockSize), expected (2, blockSize);
                    juce::MidiBuffer midi;
                    size_t nextChange = 0;

                    for (int block = 0; block < numBlocks; ++block)
                    {
                        // A block counts as 8 at sizes up to 64, and four blocks count as 1 at
                        // 2048. At size 64, block 1 therefore reaches 8 and makes the changes at
                        // 1, 3 and 4 due together; the loop applies them in order and both sides
                        // end at -0.35 and -50 dB.
                        const int scaledBlock = block * 512 / juce::jmax (blockSize, 64);

                        while (nextChange < changes.size() && changes[nextChange].atBlock <= scaledBlock)
                        {
                            setParameter (processor, ParameterIds::direction, changes[nextChange].direction);
                            setParameter (processor, ParameterIds::output, changes[nextChange].decibels);
                            reference.direction.setTargetValue (rawValue (processor, ParameterIds::direction));
                            reference.gain.setTargetValue (PluginProcessor::gainForDecibels (rawValue (processor, ParameterIds::output)));
                            ++nextChange;
                        }

                        fillNoise (buffer, block);

                        // Silence, flagged as cleared or as plain zeros, where the meters'
                        // signed zeros show.
                        if (block % 5 == 2)
                            buffer.clear();

                        // Asking for a write pointer removes the buffer's cleared flag, so these
                        // zeros have to be processed like any other samples.
                        if (block % 5 == 3)
                            for (int ch = 0; ch < 2; ++ch)
                                juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), blockSize);

                        expected.makeCopyOf (buffer);

                        // The reference meters must read the input here, before reference.process
                        // overwrites it with the mix.
                        for (int ch = 0; ch < 2; ++ch)
                            referenceMeters[ch].process (expected, ch);

                        processor.processBlock (buffer, midi);
                        reference.process (expected, stereo);

                        const auto where = ::testing::Message() << "block size " << blockSize << (stereo ? ", stereo" : ", mono")
                                                                << (metered ? ", metered" : "") << ", block " << block
                                                                << (set == AudioPathKernel::InstructionSet::avx2 ? ", AVX2" : ", baseline");

                        for (int ch = 0; ch < 2; ++ch)
                        {
                            // Comparing bytes also tells signed zeros apart. Both channels are
                            // compared in mono too, where channel 1 must come through untouched.
                            // The assertion stops at the first difference, as later blocks would
                            // only repeat it.
                            ASSERT_EQ (0, std::memcmp (buffer.getReadPointer (ch), expected.getReadPointer (ch), sizeof (float) * (size_t) blockSize))
                                << where << ", channel " << ch;
                            ASSERT_TRUE (sameMeter (*processor.inputMeters[ch], referenceMeters[ch])) << where << ", meter " << ch;
                        }
                    }
                }
            }
        }
    }
}

TEST (PluginProcessorAudio, ProcessBlockAllocatesNothing)
{
    // Each build, with the meters scanning and without: steady blocks, ramps and their ends.
    for (const auto set : { AudioPathKernel::InstructionSet::baseline, AudioPathKernel::InstructionSet::avx2 })
        for (const bool metered : { true, false })
        {
            PluginProcessor processor;
            processor.useInstructionSet (set);
            useOutputLayout (processor, juce::AudioChannelSet::stereo());
            processor.prepareToPlay (sampleRate, 512);

            for (auto* meter : processor.inputMeters)
                meter->enabled = metered;

            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            int64_t allocations = 0;

            for (int block = 0; block < 50; ++block)
            {
                // 13 blocks are 6656 samples, longer than the 4800 of the gain ramp, so each ramp
                // ends before the next one starts and settled blocks follow. The changes at blocks
                // 0, 13, 26 and 39 set the directions -1, 0, 1 and -1.
                if (block % 13 == 0) // the output ramp takes 9.4 blocks
                {
                    setParameter (processor, ParameterIds::direction, (float) (block % 3) - 1.0f);
                    setParameter (processor, ParameterIds::output, -0.5f * (float) block);
                }

                fillNoise (buffer, block);

                // Starts after the parameters are set and the noise is filled in, so only
                // processBlock is counted.
                const TestHelpers::ScopedAllocationCounter counter;
                processor.processBlock (buffer, midi);
                allocations += counter.getCount();
            }

            EXPECT_EQ (allocations, 0) << (set == AudioPathKernel::InstructionSet::avx2 ? "AVX2" : "baseline") << (metered ? ", metered" : "");
        }

    // A count of zero proves something only if the counter can see allocations. HeapBlock
    // allocates through the C functions, so this check runs only where those are counted.
    if (TestHelpers::ScopedAllocationCounter::countsCAllocations())
    {
        const TestHelpers::ScopedAllocationCounter counter;
        juce::HeapBlock<float> block (16);
        asm volatile(""
                     :
                     : "r"(block.get())
                     : "memory"); // keeps the allocation from being elided
        EXPECT_EQ (counter.getCount(), 1) << "the counter does not see the framework's own allocations";
    }
}

TEST (PluginProcessorAudio, ParameterChangesFromOtherThreadsWhileAudioRuns)
{
    PluginProcessor processor;
    useOutputLayout (processor, juce::AudioChannelSet::stereo());
    processor.prepareToPlay (sampleRate, 256);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    // The buffers belong to this thread alone; with the tests' main thread it shares the processor
    // and the two atomics.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        while (running.load())
        {
            fillNoise (buffer, 1);
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    auto changer = [&] (const char* id, float low, float high, int seed) {
        // The thread outlives the call that starts it, so it copies the lambda's arguments and
        // refers only to the processor, which lives until the end of the test.
        return std::thread ([&processor, id, low, high, seed] {
            juce::Random random (seed);

            for (int i = 0; i < 2000; ++i)
                setParameter (processor, id, low + (high - low) * random.nextFloat());
        });
    };

    auto direction = changer (ParameterIds::direction, -1.0f, 1.0f, 1);
    auto output = changer (ParameterIds::output, -50.0f, 0.0f, 2);
    // Both changers must have finished before the final values are set, or a late random value
    // could replace them.
    direction.join();
    output.join();

    setParameter (processor, ParameterIds::direction, 1.0f);
    setParameter (processor, ParameterIds::output, 0.0f);

    // Let the audio thread pick up the last targets and run past both ramps.
    const int seen = blocks.load();
    // 40 blocks of 256 are 10240 samples, more than twice the gain ramp of 4800. The margin also
    // covers the block that was running when the count was read.
    while (blocks.load() < seen + 40)
        std::this_thread::yield();

    running = false;
    // The smoothers are advanced by the audio thread, so their values are read only once that
    // thread has ended.
    audio.join();

    EXPECT_EQ (processor.getPatternMixer().getSmoother().getCurrentValue(), 1.0f);
    EXPECT_EQ (processor.getOutputGain().getCurrentValue(), 1.0f);
}
