// Timings of the audio path in ns per sample: the plug-in's processBlock beside the same
// arithmetic written the straightforward way (member smoothers stepped once per sample) and
// beside a plain copy of both channels, over the same buffers in the same run.
//
//   taskset -c 3 DuplexaBenchmarks --benchmark_filter='/512(/|$)'  (bench/ratios.py for the ratios)
//
// Arguments of every case: block size / output channels (1 = stereo to mono, 2 = stereo to
// stereo) / mode (0 = steady, 1 = both smoothers ramping, 2 = steady with both meters on);
// processBlock's last argument is the build of the audio path (0 = baseline x86-64, 1 = AVX2).
//
// memcpyFloor is the floor to read the others against: the same refill, then both channels
// copied with memcpy where processBlock would process them. copyOnly is the refill alone.

#include <benchmark/benchmark.h>

#include "helpers/Noise.h"
#include "helpers/StraightforwardAudioPath.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cstring>

namespace
{
    // Ramps long enough that a target changed every few thousand samples keeps both
    // smoothers ramping through every block: 3840 and 38400 steps.
    constexpr double rampingSampleRate = 384000.0;
    constexpr double steadySampleRate = 48000.0;
    constexpr int samplesBetweenChanges = 3000;

    enum Mode
    {
        steady = 0,
        ramping = 1,
        metered = 2
    };

    // Every case starts each block from the same input: processing a buffer in place over and
    // over would drive it towards denormals and time those instead. copyOnly times this alone.
    void refill (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& input)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());
    }

    void setPerSampleCounter (benchmark::State& state, int blockSize)
    {
        // Seconds per sample; printed with an SI prefix (n for nanoseconds).
        state.counters["per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void processBlock (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        const int outputChannels = (int) state.range (1);
        const auto mode = (Mode) state.range (2);
        const auto instructionSet = state.range (3) == 1 ? AudioPathKernel::InstructionSet::avx2 : AudioPathKernel::InstructionSet::baseline;

        if (! AudioPathKernel::canRun (instructionSet))
        {
            state.SkipWithError ("this processor cannot run the AVX2 build");
            return;
        }

        PluginProcessor processor;
        processor.useInstructionSet (instructionSet);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (outputChannels > 1 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono());
        processor.setBusesLayout (layout);
        processor.prepareToPlay (mode == ramping ? rampingSampleRate : steadySampleRate, blockSize);

        for (auto* meter : processor.inputMeters)
            meter->enabled = (mode == metered);

        juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
        TestHelpers::fillNoise (input, 1, 0.25f);
        juce::MidiBuffer midi;

        auto& listener = static_cast<juce::AudioProcessorValueTreeState::Listener&> (processor);
        const int blocksBetweenChanges = juce::jmax (1, samplesBetweenChanges / blockSize);
        int block = 0;
        bool up = false;

        for (auto _ : state)
        {
            if (mode == ramping && block++ % blocksBetweenChanges == 0)
            {
                up = ! up;
                listener.parameterChanged (ParameterIds::direction, up ? 1.0f : -1.0f);
                listener.parameterChanged (ParameterIds::output, up ? 0.0f : -20.0f);
            }

            refill (buffer, input);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        setPerSampleCounter (state, blockSize);
    }

    void straightforwardLoop (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        const int outputChannels = (int) state.range (1);
        const auto mode = (Mode) state.range (2);

        // On the heap with its address known outside, as a processor's members are: the
        // compiler cannot keep the smoothers in registers across the sample stores.
        auto owner = std::make_unique<TestHelpers::StraightforwardAudioPath>();
        auto& path = *owner;
        benchmark::DoNotOptimize (owner.get());
        path.prepare (mode == ramping ? rampingSampleRate : steadySampleRate, 0.0f, 1.0f);

        juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
        TestHelpers::fillNoise (input, 1, 0.25f);

        const int blocksBetweenChanges = juce::jmax (1, samplesBetweenChanges / blockSize);
        int block = 0;
        bool up = false;

        for (auto _ : state)
        {
            if (mode == ramping && block++ % blocksBetweenChanges == 0)
            {
                up = ! up;
                path.direction.setTargetValue (up ? 1.0f : -1.0f);
                path.gain.setTargetValue (up ? 1.0f : 0.1f);
            }

            refill (buffer, input);
            path.process (buffer, outputChannels > 1);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        setPerSampleCounter (state, blockSize);
    }

    void memcpyFloor (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize), copied (2, blockSize);
        TestHelpers::fillNoise (input, 1, 0.25f);

        for (auto _ : state)
        {
            refill (buffer, input);

            for (int ch = 0; ch < 2; ++ch)
                std::memcpy (copied.getWritePointer (ch), buffer.getReadPointer (ch), sizeof (float) * (size_t) blockSize);

            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::DoNotOptimize (copied.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        setPerSampleCounter (state, blockSize);
    }

    void copyOnly (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
        TestHelpers::fillNoise (input, 1, 0.25f);

        for (auto _ : state)
        {
            refill (buffer, input);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        setPerSampleCounter (state, blockSize);
    }

    const std::vector<int64_t> blockSizes { 32, 64, 128, 256, 512, 1024, 2048 };
}

BENCHMARK (processBlock)->ArgsProduct ({ blockSizes, { 1, 2 }, { steady, ramping, metered }, { 0, 1 } });
BENCHMARK (straightforwardLoop)->ArgsProduct ({ blockSizes, { 1, 2 }, { steady, ramping } });
BENCHMARK (memcpyFloor)->ArgsProduct ({ blockSizes });
BENCHMARK (copyOnly)->ArgsProduct ({ blockSizes });

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
