#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_analytics/juce_analytics.h>

#include <atomic>
#include <vector>

namespace EditorTestUtilities
{
    /** A mouse event at a position in the component's own coordinates, as if pressed there. */
    inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 position,
                 {},
                 juce::MouseInputSource::defaultPressure,
                 juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation,
                 juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY,
                 &component,
                 &component,
                 now,
                 downPosition,
                 now,
                 1,
                 false };
    }

    /** Presses the mouse at a point of the parent, on whichever child the framework would hit. */
    inline juce::Component* pressAt (juce::Component& parent, juce::Point<float> position)
    {
        auto* target = parent.getComponentAt (position);

        if (target == nullptr)
            return nullptr;

        const auto local = target->getLocalPoint (&parent, position);
        target->mouseDown (mouseEventAt (*target, local, local));
        return target;
    }

    /** Counts the gestures that the processor reports to its host. */
    struct GestureRecorder : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begins.push_back (index); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ends.push_back (index); }

        std::vector<int> begins, ends;
    };

    /** Counts "screenview" events. Added to the process-wide analytics object before any
        processor exists, so that the processor adds no destination of its own and nothing
        leaves the machine. */
    struct ScreenviewCounter : public juce::AnalyticsDestination
    {
        void logEvent (const AnalyticsEvent& event) override
        {
            if (event.name == "screenview")
                ++count();
        }

        static std::atomic<int>& count()
        {
            static std::atomic<int> screenviews { 0 };
            return screenviews;
        }

        static void install()
        {
            static const bool installed = []
            {
                juce::Analytics::getInstance()->addDestination (new ScreenviewCounter());
                return true;
            }();
            juce::ignoreUnused (installed);
        }
    };
}
