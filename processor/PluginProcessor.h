#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "InputMeter.h"
#include "PatternMixer.h"
#include "sync/InterPluginCommunication.h"

#include <atomic>
#include <deque>

/** The kinds of inner group message; little-endian 16-bit type, then a float value for
    direction and outputVolume. */
enum class GroupMessageType : int16_t
{
    direction = 0,
    outputVolume = 1,
    requestValues = 2
};

/** The plug-in: turns the front and back capsule on its stereo input into one signal of the
    chosen polar pattern, meters both capsules, and follows the other instances of its group. */
class PluginProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public InterPluginCommunication::Listener,
                        public juce::AsyncUpdater
{
public:
    PluginProcessor();
    ~PluginProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void messageReceived (const juce::MemoryBlock& message) override;
    void handleAsyncUpdate() override;

    /** Sends one value to the group at once on the message thread, or queues it for the next
        asynchronous update on any other thread. Nothing while not in a group or while a value
        received from the group is being applied. */
    void sendParameter (GroupMessageType type, float value);

    /** The inner message of one value, or of a request when type is requestValues. */
    static juce::MemoryBlock makeGroupMessage (GroupMessageType type, float value = 0.0f);

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    juce::OwnedArray<InputMeter> inputMeters;

    /** Held around every save, restore and editor write of parameters.state, on whichever
        threads they run: the tree's own lock, which copyState and replaceState take, is out of
        the editor's reach. Never taken on the audio thread. */
    juce::CriticalSection stateLock;

    // Read-only views for the tests and the benchmark.
    const PatternMixer& getPatternMixer() const noexcept { return patternMixer; }
    const juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& getOutputGain() const noexcept { return outputGain; }
    float getOutputGainTarget() const noexcept { return outputGainTarget.load (std::memory_order_relaxed); }
    int getGroupIndex() const noexcept { return groupIndex.load (std::memory_order_relaxed); }
    InterPluginCommunication* getGroupLink() const noexcept { return interPluginCommunication.get(); }

    /** The output gain for a volume in dB: -50 dB and below is silence. */
    static float gainForDecibels (float decibels) noexcept;

    /** Which build of the audio path processBlock runs: the fastest this processor can run
        unless the tests or the benchmark choose. Not while processBlock runs. */
    void useInstructionSet (AudioPathKernel::InstructionSet set) noexcept { instructionSet = set; }

private:

    std::atomic<int16_t> groupIndex { 0 };
    PatternMixer patternMixer;
    std::unique_ptr<InterPluginCommunication> interPluginCommunication;
    std::atomic<bool> syncEnabled { true };
    std::deque<juce::MemoryBlock> messageQueue;
    juce::CriticalSection messageQueueLock;
    RampedValue outputGain;
    AudioPathKernel::InstructionSet instructionSet = AudioPathKernel::fastest();

    // The gain target set by parameterChanged on any thread; the audio thread hands it to
    // outputGain at the start of each block.
    std::atomic<float> outputGainTarget { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
