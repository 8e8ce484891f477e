#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>
#include <vector>

namespace TestHelpers
{
    /** Records, in order, what a host sees of a processor's parameters: gesture begins and
        ends and every value sent, from whichever thread sends them. Listens from construction
        to destruction. */
    class HostListenerRecorder : private juce::AudioProcessorListener
    {
    public:
        enum class Kind
        {
            begin,
            value,
            end
        };

        struct Event
        {
            Kind kind;
            int parameterIndex;
            float normalisedValue; // 0 for begins and ends
        };

        explicit HostListenerRecorder (juce::AudioProcessor& processorToWatch);
        ~HostListenerRecorder() override;

        /** Forgets everything recorded so far. */
        void clear();

        std::vector<Event> events() const;
        std::vector<Event> eventsOf (const juce::RangedAudioParameter& parameter) const;
        int totalEvents() const;

        /** How many events of the kind came, for any parameter or for one. */
        int count (Kind kind) const;
        int count (const juce::RangedAudioParameter& parameter, Kind kind) const;

        /** The parameter indices of the events of the kind, in order. */
        std::vector<int> indicesOf (Kind kind) const;

        /** The values sent for a parameter, in its own units. */
        std::vector<float> valuesOf (const juce::RangedAudioParameter& parameter) const;

        /** The last value sent for the parameter with this ID, in its own units; NaN when none
            was sent. */
        float lastValue (const juce::String& parameterId) const;

        /** Begins less ends of a parameter: 1 while one gesture is open. */
        int openGestures (const juce::RangedAudioParameter& parameter) const;

        /** True when a value of the parameter was sent while none of its gestures was open. */
        bool changedOutsideGesture (const juce::RangedAudioParameter& parameter) const;

        /** True while any parameter has more begins than ends, or when an end ever came
            without a begin before it. */
        bool hasUnbalancedGesture() const;

        /** Gesture begin, values, end: exactly one complete gesture of the given number of
            values. */
        bool isOneGestureOf (const juce::RangedAudioParameter& parameter, size_t numValues) const;

        /** Every event by parameter ID, in order: "begin <id>", "<id> = <value, 4 decimals>",
            "end <id>". */
        juce::StringArray log() const;

        /** The entries of log() that are gesture boundaries. */
        juce::StringArray gestures() const;

        /** Every event by parameter name with normalised values, for failure messages. */
        juce::String describe() const;

    private:
        void add (Kind kind, int index, float value);

        juce::RangedAudioParameter* parameterAt (int index) const;
        juce::String idAt (int index) const;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

        juce::AudioProcessor& processor;
        mutable std::mutex mutex;
        std::vector<Event> recorded;
    };
}
