#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Records what a host sees of a processor's parameters, in order: "begin <id>",
    "<id> = <unnormalised value>" and "end <id>". Attach it to the processor for the lifetime
    of a test. */
class HostGestureLog : public juce::AudioProcessorListener
{
public:
    explicit HostGestureLog (juce::AudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }

    ~HostGestureLog() override
    {
        processor.removeListener (this);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        auto* parameter = parameterAt (index);
        const auto value = parameter != nullptr ? parameter->convertFrom0to1 (newValue) : newValue;
        values.add ({ idAt (index), value });
        events.add (idAt (index) + " = " + juce::String (value, 4));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.add ("begin " + idAt (index));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.add ("end " + idAt (index));
    }

    /** The events that are gesture boundaries, in order. */
    juce::StringArray gestures() const
    {
        juce::StringArray result;

        for (const auto& e : events)
            if (e.startsWith ("begin ") || e.startsWith ("end "))
                result.add (e);

        return result;
    }

    /** The last value sent for a parameter; NaN when none was sent. */
    float lastValue (const juce::String& id) const
    {
        for (int i = values.size(); --i >= 0;)
            if (values.getReference (i).first == id)
                return values.getReference (i).second;

        return std::numeric_limits<float>::quiet_NaN();
    }

    void clear()
    {
        events.clear();
        values.clear();
    }

    juce::StringArray events;

private:
    juce::RangedAudioParameter* parameterAt (int index) const
    {
        return dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
    }

    juce::String idAt (int index) const
    {
        if (auto* parameter = parameterAt (index))
            return parameter->getParameterID();

        return "parameter " + juce::String (index);
    }

    juce::AudioProcessor& processor;
    juce::Array<std::pair<juce::String, float>> values;
};
