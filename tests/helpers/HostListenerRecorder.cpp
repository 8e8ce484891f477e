/*
 * Listens to an audio processor and keeps its parameter changes and gesture begins and ends in one
 * list, in order of arrival. The three callbacks append through add(), and the queries work on
 * copies taken by events(), so the mutex is held just for the append or the copy. Values are
 * stored normalised and converted to the parameter's own range when a query needs that. Gesture
 * checks replay the list, so call clear() between gestures, not during one, or an end loses its
 * begin.
 */
#include "HostListenerRecorder.h"

#include <limits>
#include <map>

namespace TestHelpers
{
    HostListenerRecorder::HostListenerRecorder (juce::AudioProcessor& processorToWatch)
        : processor (processorToWatch)
    {
        // Callbacks can arrive from here on. The processor is held by reference and used again in
        // the destructor, so it must outlive the recorder.
        processor.addListener (this);
    }

    HostListenerRecorder::~HostListenerRecorder()
    {
        processor.removeListener (this);
    }

    void HostListenerRecorder::clear()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        recorded.clear();
    }

    std::vector<HostListenerRecorder::Event> HostListenerRecorder::events() const
    {
        // Returning a copy made under the lock lets callers iterate while other threads go on
        // recording.
        const std::lock_guard<std::mutex> lock (mutex);
        return recorded;
    }

    std::vector<HostListenerRecorder::Event> HostListenerRecorder::eventsOf (const juce::RangedAudioParameter& parameter) const
    {
        std::vector<Event> result;

        for (const auto& e : events())
            if (e.parameterIndex == parameter.getParameterIndex())
                result.push_back (e);

        return result;
    }

    int HostListenerRecorder::totalEvents() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return (int) recorded.size();
    }

    int HostListenerRecorder::count (Kind kind) const
    {
        return (int) indicesOf (kind).size();
    }

    int HostListenerRecorder::count (const juce::RangedAudioParameter& parameter, Kind kind) const
    {
        int n = 0;

        for (const auto& e : eventsOf (parameter))
            n += e.kind == kind ? 1 : 0;

        return n;
    }

    std::vector<int> HostListenerRecorder::indicesOf (Kind kind) const
    {
        std::vector<int> result;

        for (const auto& e : events())
            if (e.kind == kind)
                result.push_back (e.parameterIndex);

        return result;
    }

    std::vector<float> HostListenerRecorder::valuesOf (const juce::RangedAudioParameter& parameter) const
    {
        std::vector<float> result;

        for (const auto& e : eventsOf (parameter))
            if (e.kind == Kind::value)
                result.push_back (parameter.convertFrom0to1 (e.normalisedValue));

        return result;
    }

    float HostListenerRecorder::lastValue (const juce::String& parameterId) const
    {
        const auto all = events();

        // Searches backwards so that the newest matching change wins.
        for (auto e = all.rbegin(); e != all.rend(); ++e)
        {
            if (e->kind == Kind::value && idAt (e->parameterIndex) == parameterId)
            {
                auto* parameter = parameterAt (e->parameterIndex);
                // The parameter is null when idAt() matched on its fallback text, such as
                // "parameter 3"; with no range to convert by, the normalised value is returned as
                // it is.
                return parameter != nullptr ? parameter->convertFrom0to1 (e->normalisedValue) : e->normalisedValue;
            }
        }

        // NaN marks "never changed". It compares unequal to every number, so an equality check
        // against an expected value fails.
        return std::numeric_limits<float>::quiet_NaN();
    }

    int HostListenerRecorder::openGestures (const juce::RangedAudioParameter& parameter) const
    {
        // Compares totals and ignores order: an end followed by a begin gives 0 here, though
        // hasUnbalancedGesture() reports it.
        return count (parameter, Kind::begin) - count (parameter, Kind::end);
    }

    bool HostListenerRecorder::changedOutsideGesture (const juce::RangedAudioParameter& parameter) const
    {
        // Replays the parameter's events with a nesting depth. Begin, value, end, value returns
        // true at the last value, where the depth is back to 0.
        int open = 0;

        for (const auto& e : eventsOf (parameter))
        {
            if (e.kind == Kind::begin)
                ++open;
            else if (e.kind == Kind::end)
                --open;
            else if (open == 0)
                return true;
        }

        return false;
    }

    bool HostListenerRecorder::hasUnbalancedGesture() const
    {
        // Depth per parameter index; a first lookup starts at 0. An end that takes it below 0
        // fails at once, because a later begin would bring the sum back to 0 and hide it.
        std::map<int, int> depth;

        for (const auto& e : events())
        {
            if (e.kind == Kind::begin)
                ++depth[e.parameterIndex];
            else if (e.kind == Kind::end && --depth[e.parameterIndex] < 0)
                return true;
        }

        // What is left above 0 is a gesture that was begun and never ended.
        for (const auto& d : depth)
            if (d.second != 0)
                return true;

        return false;
    }

    bool HostListenerRecorder::isOneGestureOf (const juce::RangedAudioParameter& parameter, size_t numValues) const
    {
        const auto e = eventsOf (parameter);

        // The size is tested first, so front() and back() are not reached on an empty list. With
        // numValues 3 there must be five events: begin, three values, end. Events of other
        // parameters in between don't matter, as eventsOf() has dropped them.
        if (e.size() != numValues + 2 || e.front().kind != Kind::begin || e.back().kind != Kind::end)
            return false;

        // Checks the inner events, indices 1 to 3 in that example, so a nested begin or end can't
        // pass as a value.
        for (size_t i = 1; i + 1 < e.size(); ++i)
            if (e[i].kind != Kind::value)
                return false;

        return true;
    }

    juce::StringArray HostListenerRecorder::log() const
    {
        juce::StringArray lines;

        for (const auto& e : events())
        {
            const auto id = idAt (e.parameterIndex);

            if (e.kind == Kind::begin)
            {
                lines.add ("begin " + id);
            }
            else if (e.kind == Kind::end)
            {
                lines.add ("end " + id);
            }
            else
            {
                auto* parameter = parameterAt (e.parameterIndex);
                const auto value = parameter != nullptr ? parameter->convertFrom0to1 (e.normalisedValue) : e.normalisedValue;
                lines.add (id + " = " + juce::String (value, 4));
            }
        }

        return lines;
    }

    juce::StringArray HostListenerRecorder::gestures() const
    {
        juce::StringArray result;

        // Filters by the prefixes that log() writes, so the two methods must change together.
        for (const auto& line : log())
            if (line.startsWith ("begin ") || line.startsWith ("end "))
                result.add (line);

        return result;
    }

    juce::String HostListenerRecorder::describe() const
    {
        juce::StringArray lines;

        for (const auto& e : events())
        {
            // Uses the base parameter type, so parameters without an ID still show their name; the
            // index stands in when there is no such parameter.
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

    void HostListenerRecorder::add (Kind kind, int index, float value)
    {
        // Parameter callbacks may come from the audio thread as well as the message thread, so the
        // append is locked.
        const std::lock_guard<std::mutex> lock (mutex);
        recorded.push_back ({ kind, index, value });
    }

    juce::RangedAudioParameter* HostListenerRecorder::parameterAt (int index) const
    {
        // The parameter array yields null for an index out of range, and the cast yields null for
        // a parameter of another type, so callers must check the result.
        return dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
    }

    juce::String HostListenerRecorder::idAt (int index) const
    {
        if (auto* parameter = parameterAt (index))
            return parameter->getParameterID();

        return "parameter " + juce::String (index);
    }

    void HostListenerRecorder::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
    {
        add (Kind::value, index, newValue);
    }

    void HostListenerRecorder::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
    {
        // The 0 is a filler; the queries here read the value of Kind::value events only.
        add (Kind::begin, index, 0.0f);
    }

    void HostListenerRecorder::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
    {
        add (Kind::end, index, 0.0f);
    }
}
