/*
 * Listens to an audio processor and stores its parameter callbacks as events, so a test can ask
 * afterwards what was sent. Value and gesture callbacks go through add, which appends to one
 * vector under a mutex. eventsOf copies one parameter's events out under that lock, and the
 * per-parameter queries work on the copy, while the whole-log queries lock for themselves. The
 * mutex is not recursive, so a method that holds it must not call another that locks.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <mutex>
#include <vector>

namespace TestHelpers
{
    /** Records what the host sees of a processor's parameters: gesture begins and ends and
        every value sent, in order. Values are given back denormalised. */
    class HostGestureRecorder : private juce::AudioProcessorListener
    {
    public:
        enum class Kind
        {
            begin,
            value,
            end
        };

        /* The value stays normalised as it arrived; begin and end events carry 0.0f there, so look
           at kind before using it. */
        struct Event
        {
            Kind kind;
            int parameterIndex;
            float normalisedValue;
        };

        /* Registers in the body, once mutex and events exist, because a callback may come as soon
           as the listener is added. The processor is held by reference and must outlive the
           recorder. */
        explicit HostGestureRecorder (juce::AudioProcessor& processorToWatch)
            : processor (processorToWatch)
        {
            processor.addListener (this);
        }

        ~HostGestureRecorder() override { processor.removeListener (this); }

        void clear()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            events.clear();
        }

        std::vector<Event> eventsOf (const juce::RangedAudioParameter& parameter) const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            std::vector<Event> result;

            for (const auto& e : events)
                if (e.parameterIndex == parameter.getParameterIndex())
                    result.push_back (e);

            return result;
        }

        /* Takes no lock of its own, since eventsOf does and locking a std::mutex twice on one
           thread is undefined. */
        int count (const juce::RangedAudioParameter& parameter, Kind kind) const
        {
            int n = 0;

            for (const auto& e : eventsOf (parameter))
                n += e.kind == kind ? 1 : 0;

            return n;
        }

        std::vector<float> valuesOf (const juce::RangedAudioParameter& parameter) const
        {
            std::vector<float> result;

            for (const auto& e : eventsOf (parameter))
                if (e.kind == Kind::value)
                    result.push_back (parameter.convertFrom0to1 (e.normalisedValue));

            return result;
        }

        int totalEvents() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return (int) events.size();
        }

        /** True while any parameter has more begins than ends, or when an end ever came
            without a begin before it. */
        bool hasUnbalancedGesture() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            std::map<int, int> depth;

            for (const auto& e : events)
            {
                /* The depth is tested at each end, not just in total: an end followed by a begin
                   sums to 0 but reaches -1 at the first event. The map starts a new index at 0. */
                if (e.kind == Kind::begin)
                    ++depth[e.parameterIndex];
                else if (e.kind == Kind::end && --depth[e.parameterIndex] < 0)
                    return true;
            }

            for (const auto& d : depth)
                if (d.second != 0)
                    return true;

            return false;
        }

        /** Gesture begin, values, end: exactly one complete gesture of the given values. */
        bool isOneGestureOf (const juce::RangedAudioParameter& parameter, size_t numValues) const
        {
            const auto e = eventsOf (parameter);

            /* The size test comes first because it guarantees two events, which front and back
               need. Three values need five events, and the loop below checks indices 1 to 3. Just
               the number of values counts here; valuesOf gives the values themselves. */
            if (e.size() != numValues + 2 || e.front().kind != Kind::begin || e.back().kind != Kind::end)
                return false;

            for (size_t i = 1; i + 1 < e.size(); ++i)
                if (e[i].kind != Kind::value)
                    return false;

            return true;
        }

        juce::String describe() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            juce::StringArray lines;

            for (const auto& e : events)
            {
                /* An index out of range gives a null pointer here and is then printed as a bare
                   number. */
                auto* parameter = processor.getParameters()[e.parameterIndex];
                const auto name = parameter != nullptr ? parameter->getName (100) : juce::String (e.parameterIndex);

                if (e.kind == Kind::begin)
                    lines.add ("begin " + name);
                else if (e.kind == Kind::end)
                    lines.add ("end " + name);
                else
                    lines.add ("value " + name + " " + juce::String (e.normalisedValue) + " (normalised)");
            }

            return lines.isEmpty() ? juce::String ("(nothing)") : lines.joinIntoString (", ");
        }

    private:
        void add (Kind kind, int index, float value)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            events.push_back ({ kind, index, value });
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override { add (Kind::value, index, newValue); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add (Kind::begin, index, 0.0f); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add (Kind::end, index, 0.0f); }

        juce::AudioProcessor& processor;
        /* Mutable so that the const queries can lock it. */
        mutable std::mutex mutex;
        std::vector<Event> events;
    };
}
