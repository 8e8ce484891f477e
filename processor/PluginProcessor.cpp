#include "PluginProcessor.h"
#include "Parameters.h"
#include "StateReader.h"
#include "analytics/GoogleAnalyticsDestination.h"
#include "editor/PluginEditor.h"

#include <juce_analytics/juce_analytics.h>

#include <cmath>
#include <cstring>

namespace
{
    void logUsageEvent (const juce::String& name, const juce::StringPairArray& values = juce::StringPairArray (true))
    {
        juce::Analytics::getInstance()->logEvent (name, values, 0);
    }
}

//==============================================================================
PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::mono(), true))
    , parameters (*this, nullptr)
{
    interPluginCommunication = std::make_unique<InterPluginCommunication>();
    interPluginCommunication->addListener (this);

    {
        using Parameter = juce::AudioProcessorValueTreeState::Parameter;
        auto attributes = juce::AudioProcessorValueTreeStateParameterAttributes()
                              .withLabel ("Direction")
                              .withMeta (false)
                              .withAutomatable (true)
                              .withDiscrete (false)
                              .withCategory (juce::AudioProcessorParameter::genericParameter)
                              .withBoolean (false);

        parameters.createAndAddParameter (std::make_unique<Parameter> (ParameterIds::direction,
                                                                       "Direction",
                                                                       juce::NormalisableRange<float> (-1.0f, 1.0f, 0.0f, 1.0f),
                                                                       0.0f,
                                                                       attributes));
        parameters.addParameterListener (ParameterIds::direction, this);
    }

    Parameters::addFloatParameter (parameters,
                                   ParameterIds::output,
                                   "Output Volume",
                                   0.0f,
                                   Parameters::outputMinDb,
                                   Parameters::outputMaxDb,
                                   Parameters::outputCentreDb,
                                   {},
                                   {});
    parameters.addParameterListener (ParameterIds::output, this);

    Parameters::addChoiceParameter (parameters, ParameterIds::group, "Group", Parameters::groupNames(), 0);
    parameters.addParameterListener (ParameterIds::group, this);

    Parameters::addChoiceParameter (parameters, ParameterIds::sidebar, "Sidebar Visible", Parameters::sidebarNames(), 1);
    parameters.addParameterListener (ParameterIds::sidebar, this);

    parameters.state = juce::ValueTree ("parameters");

    // Only the first processor of the process creates the destination; the analytics object owns it.
    if (auto* analytics = juce::Analytics::getInstance(); analytics->getDestinations().isEmpty())
        analytics->addDestination (new GoogleAnalyticsDestination());

    logUsageEvent ("startup");

    inputMeters.add (new InputMeter());
    inputMeters.add (new InputMeter());

    queueWatcher.startTimer (10);
}

PluginProcessor::~PluginProcessor()
{
    // A host may destroy the instance on any thread while the message thread sends what is
    // queued or applies what the group sent. Either finishes first, and none starts after this.
    {
        const juce::ScopedLock sl (messageQueueLock);
        going.store (true, std::memory_order_relaxed);
    }

    queueWatcher.stopTimer();
    cancelPendingUpdate();

    // The link goes before anything its callbacks reach; it waits for a delivery in progress.
    interPluginCommunication.reset();
    logUsageEvent ("shutdown");
}

//==============================================================================
const juce::String PluginProcessor::getName() const
{
    return JucePlugin_Name;
}

void PluginProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            static_cast<juce::AudioProcessorValueTreeState::Listener*> (this)
                ->parameterChanged (withId->paramID, parameters.getRawParameterValue (withId->paramID)->load());

    patternMixer.reset (sampleRate, 0.01);

    outputGain.setTargetValue (outputGainTarget.load (std::memory_order_relaxed));
    outputGain.reset (sampleRate, 0.1);

    for (auto* meter : inputMeters)
        meter->prepare (sampleRate, samplesPerBlock);

    juce::StringPairArray values (true);
    values.set ("sampleRate", juce::String (sampleRate));
    values.set ("bufferSize", juce::String (samplesPerBlock));
    logUsageEvent ("prepareToPlay", values);
}

void PluginProcessor::releaseResources()
{
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ignoreUnused (midiMessages);

    const int numSamples = buffer.getNumSamples();

    // Every accepted layout has a stereo input; a host that hands over fewer channels gets
    // its block back untouched rather than a read past the end, and only metered.
    if (buffer.getNumChannels() < 2)
    {
        for (int channel = 0; channel < 2; ++channel)
            if (auto* meter = inputMeters.getUnchecked (channel); meter->enabled.load (std::memory_order_relaxed))
                meter->process (buffer, channel);

        return;
    }

    // With the editor closed the meters are off and the pass scans nothing. A cleared block
    // is silence without a scan; the flag goes with the first write pointer.
    const bool metered[] = { inputMeters.getUnchecked (0)->enabled.load (std::memory_order_relaxed),
                             inputMeters.getUnchecked (1)->enabled.load (std::memory_order_relaxed) };
    const bool scanned = numSamples > 0 && ! buffer.hasBeenCleared();
    juce::Range<float> ranges[2];

    outputGain.setTargetValue (outputGainTarget.load (std::memory_order_relaxed));

    // Mix, gain and the copy to a second output channel in one pass over the block.
    AudioPathKernel::Block block;
    block.front = buffer.getReadPointer (0);
    block.back = buffer.getReadPointer (1);
    block.out = buffer.getWritePointer (0);
    block.copy = getTotalNumOutputChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    block.numSamples = numSamples;
    block.direction = &patternMixer.directionForBlock();
    block.gain = &outputGain;
    block.frontRange = scanned && metered[0] ? &ranges[0] : nullptr;
    block.backRange = scanned && metered[1] ? &ranges[1] : nullptr;
    AudioPathKernel::process (block, instructionSet);

    for (int channel = 0; channel < 2; ++channel)
        if (metered[channel])
            inputMeters.getUnchecked (channel)->process (scanned ? InputMeter::magnitudeOf (ranges[channel]) : 0.0f, numSamples);
}

float PluginProcessor::gainForDecibels (float decibels) noexcept
{
    return decibels > Parameters::outputMinDb ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

//==============================================================================
double PluginProcessor::getTailLengthSeconds() const { return 0.0; }
bool PluginProcessor::acceptsMidi() const { return false; }
bool PluginProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    return new PluginEditor (*this);
}

bool PluginProcessor::hasEditor() const { return true; }

int PluginProcessor::getNumPrograms() { return 1; }
int PluginProcessor::getCurrentProgram() { return 0; }
void PluginProcessor::setCurrentProgram (int) {}
const juce::String PluginProcessor::getProgramName (int) { return {}; }
void PluginProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState first writes the parameters' current values into the tree; the tree itself
    // only catches up on the message thread's timer, so a state taken straight after a change
    // (automation, a restore on another thread) would otherwise miss it.
    juce::ValueTree state;
    {
        const juce::ScopedLock sl (stateLock);
        state = parameters.copyState();
    }

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The block comes from outside: StateReader checks its text before the framework's parser
    // sees it, and no value that is not a finite number reaches a parameter.
    if (auto xml = StateReader::readXml (data, sizeInBytes))
    {
        auto state = juce::ValueTree::fromXml (*xml);

        const juce::ScopedLock sl (stateLock);
        StateReader::replaceValuesThatAreNotFinite (state, parameters);
        parameters.replaceState (state);
    }
}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    return input == juce::AudioChannelSet::stereo()
           && (output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo());
}

//==============================================================================
void PluginProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == ParameterIds::direction)
    {
        patternMixer.setDirection (newValue);
        sendParameter (GroupMessageType::direction, newValue);
    }
    else if (parameterID == ParameterIds::output)
    {
        outputGainTarget.store (gainForDecibels (newValue), std::memory_order_relaxed);
        sendParameter (GroupMessageType::outputVolume, newValue);
    }
    else if (parameterID == ParameterIds::group)
    {
        // Whatever a host hands over, a value that is not a number names no group.
        if (! std::isfinite (newValue))
            return;

        const auto group = juce::roundToInt (newValue);
        groupIndex.store ((int16_t) group, std::memory_order_relaxed);

        // The relabel and the announcement follow on the message thread, after whatever was
        // queued before them: at once when this is the message thread.
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            const juce::ScopedLock sl (messageQueueLock);

            if (going.load (std::memory_order_relaxed))
                return;

            handleAsyncUpdate();
            joinGroup (group);
        }
        else
        {
            enqueue ({ GroupMessageQueue::Record::Kind::groupChange, 0, (int16_t) group, 0.0f });
        }
    }
}

juce::MemoryBlock PluginProcessor::makeGroupMessage (GroupMessageType type, float value)
{
    juce::MemoryOutputStream out;
    out.writeShort ((short) type);

    if (type != GroupMessageType::requestValues)
        out.writeFloat (value);

    return out.getMemoryBlock();
}

void PluginProcessor::sendParameter (GroupMessageType type, float value)
{
    if (! syncEnabled.load (std::memory_order_relaxed) || going.load (std::memory_order_relaxed))
        return;

    if (groupIndex.load (std::memory_order_relaxed) == 0)
        return;

    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        enqueue ({ GroupMessageQueue::Record::Kind::value, (int16_t) type, 0, value });
        return;
    }

    const juce::ScopedLock sl (messageQueueLock);

    if (going.load (std::memory_order_relaxed))
        return;

    // What other threads queued before this goes out first.
    handleAsyncUpdate();

    if (const auto group = groupIndex.load (std::memory_order_relaxed); group != 0)
        interPluginCommunication->sendToGroup (makeGroupMessage (type, value), juce::String (group));
}

namespace
{
    bool isNewer (uint32_t sequence, uint32_t than) noexcept
    {
        return (int32_t) (sequence - than) > 0;
    }

    uint32_t sequenceOf (uint64_t packed) noexcept { return (uint32_t) (packed >> 32); }

    float valueOf (uint64_t packed) noexcept
    {
        const auto bits = (uint32_t) packed;
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }
}

PluginProcessor::TrafficKind& PluginProcessor::trafficKindOf (const GroupMessageQueue::Record& record) noexcept
{
    if (record.kind == GroupMessageQueue::Record::Kind::groupChange)
        return trafficKinds[2];

    return trafficKinds[record.type == (int16_t) GroupMessageType::direction ? 0 : 1];
}

void PluginProcessor::enqueue (GroupMessageQueue::Record record) noexcept
{
    auto& kind = trafficKindOf (record);
    record.sequence = kind.count.fetch_add (1, std::memory_order_relaxed) + 1;

    const float value = record.kind == GroupMessageQueue::Record::Kind::groupChange ? (float) record.group : record.value;
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    const auto packed = ((uint64_t) record.sequence << 32) | bits;

    for (auto newest = kind.newest.load (std::memory_order_relaxed);
         isNewer (record.sequence, sequenceOf (newest))
         && ! kind.newest.compare_exchange_weak (newest, packed, std::memory_order_relaxed);)
    {
    }

    // Bounded, and the audio thread never waits: when the message thread has fallen this far
    // behind (its link blocked on a peer that stopped reading), the record is dropped and the
    // next drain catches up with the newest of each kind.
    if (! messageQueue.push (record))
        queueOverflowed.store (true, std::memory_order_relaxed);
}

void PluginProcessor::joinGroup (int group)
{
    linkGroup = group;

    // The announcement also goes out under "0": the instances in No Group hear it and stay silent.
    const juce::String name (group);
    interPluginCommunication->setGroup (name);
    interPluginCommunication->sendToGroup (makeGroupMessage (GroupMessageType::requestValues), name);
}

void PluginProcessor::handleAsyncUpdate()
{
    const juce::ScopedLock sl (messageQueueLock);

    if (going.load (std::memory_order_relaxed))
        return;

    // One queue's worth per turn, so that threads adding as fast as the sends go cannot keep
    // the message thread here.
    GroupMessageQueue::Record record;

    for (size_t n = 0; n < GroupMessageQueue::capacity && messageQueue.pop (record); ++n)
    {
        auto& kind = trafficKindOf (record);

        // Older than what a catch-up has already sent.
        if (! isNewer (record.sequence, kind.sentUpTo))
            continue;

        kind.sentUpTo = record.sequence;

        if (record.kind == GroupMessageQueue::Record::Kind::groupChange)
        {
            joinGroup (record.group);
        }
        else if (const auto group = groupIndex.load (std::memory_order_relaxed); group != 0)
        {
            // Under the group current now, and never under "0": a value queued just before the
            // instance left its group must not move the instances in No Group.
            interPluginCommunication->sendToGroup (makeGroupMessage ((GroupMessageType) record.type, record.value),
                                                   juce::String (group));
        }
    }

    // Records were dropped: the newest of each kind goes out in their place, the group first.
    if (queueOverflowed.exchange (false, std::memory_order_relaxed))
    {
        for (auto index : { 2, 1, 0 })
        {
            auto& kind = trafficKinds[(size_t) index];
            const auto newest = kind.newest.load (std::memory_order_relaxed);

            if (! isNewer (sequenceOf (newest), kind.sentUpTo))
                continue;

            kind.sentUpTo = sequenceOf (newest);

            if (index == 2)
            {
                joinGroup ((int) valueOf (newest));
            }
            else if (const auto group = groupIndex.load (std::memory_order_relaxed); group != 0)
            {
                const auto type = index == 0 ? GroupMessageType::direction : GroupMessageType::outputVolume;
                interPluginCommunication->sendToGroup (makeGroupMessage (type, valueOf (newest)), juce::String (group));
            }
        }
    }
}

void PluginProcessor::QueueWatcher::timerCallback()
{
    processor.handleAsyncUpdate();
}

void PluginProcessor::messageReceived (const juce::MemoryBlock& message)
{
    // The link's destructor waits for a delivery in progress, so no lock is needed here (and
    // none is taken: applying a value takes the parameter's listener lock, which is held in
    // turn around parameterChanged). Once the instance is going, nothing more is applied.
    if (going.load (std::memory_order_relaxed))
        return;

    juce::MemoryInputStream in (message, false);
    const auto type = (int16_t) in.readShort();

    if (type == (int16_t) GroupMessageType::requestValues)
    {
        sendParameter (GroupMessageType::outputVolume, parameters.getRawParameterValue (ParameterIds::output)->load());
        sendParameter (GroupMessageType::direction, parameters.getRawParameterValue (ParameterIds::direction)->load());
        return;
    }

    if (type != (int16_t) GroupMessageType::direction && type != (int16_t) GroupMessageType::outputVolume)
        return;

    const float value = in.readFloat();

    // NaN and infinities would pass the parameter's clamping: ignored, not applied.
    if (! std::isfinite (value))
        return;

    const auto* id = type == (int16_t) GroupMessageType::direction ? ParameterIds::direction : ParameterIds::output;

    syncEnabled.store (false, std::memory_order_relaxed);
    {
        juce::ParameterAttachment attachment (*parameters.getParameter (id), nullptr, nullptr);
        attachment.setValueAsCompleteGesture (value);
        syncEnabled.store (true, std::memory_order_relaxed);
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PluginProcessor();
}
