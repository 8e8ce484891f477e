/*
 * Checks how PluginProcessor uses the process-wide juce::Analytics object: which destinations it
 * adds and which events it logs over its life. An EventRecorder puts its own destination into that
 * object and takes it out again when it ends. As the object is shared by the whole process, what a
 * test finds there depends on what has been added before it.
 */
#include <gtest/gtest.h>

#include "analytics/GoogleAnalyticsDestination.h"
#include "processor/PluginProcessor.h"

#include <juce_analytics/juce_analytics.h>

#include <vector>

namespace
{
    using Event = juce::AnalyticsDestination::AnalyticsEvent;

    int countGoogleDestinations()
    {
        int count = 0;

        for (auto* destination : juce::Analytics::getInstance()->getDestinations())
            count += dynamic_cast<GoogleAnalyticsDestination*> (destination) != nullptr ? 1 : 0;

        return count;
    }

    // Receives every event logged through juce::Analytics while it exists; all on the test's
    // own thread.
    struct EventRecorder
    {
        // Writes into the recorder's vector, because juce::Analytics owns the destination and
        // deletes it.
        struct Destination : public juce::AnalyticsDestination
        {
            explicit Destination (std::vector<Event>& target)
                : events (target)
            {
            }
            void logEvent (const AnalyticsEvent& event) override { events.push_back (event); }
            std::vector<Event>& events;
        };

        EventRecorder() { juce::Analytics::getInstance()->addDestination (destination = new Destination (events)); }
        // Removing the destination also deletes it. This runs before the events vector goes, so
        // the reference held there stays valid to the end.
        ~EventRecorder() { juce::Analytics::getInstance()->getDestinations().removeObject (destination); }

        std::vector<Event> events;
        Destination* destination = nullptr;
    };
}

TEST (ProcessorAnalytics, OnlyTheFirstProcessorOfTheProcessAddsADestination)
{
    // The total of 1 below holds only if no destination was registered before this processor.
    PluginProcessor first;
    PluginProcessor second;

    EXPECT_EQ (juce::Analytics::getInstance()->getDestinations().size(), 1);
    EXPECT_EQ (countGoogleDestinations(), 1);
}

TEST (ProcessorAnalytics, EveryProcessorLogsStartupPrepareToPlayAndShutdown)
{
    // Created before the processors and destroyed after them, so it sees both the startup and the
    // shutdown events.
    EventRecorder recorder;
    const auto destinationsBefore = countGoogleDestinations();

    {
        PluginProcessor first;
        PluginProcessor second;
        first.prepareToPlay (44100.0, 256);
        second.prepareToPlay (96000.0, 33);
    }

    // A null sample rate marks an event that must have no parameters. Rates are expected as whole
    // numbers: 44100.0 is logged as "44100".
    const struct
    {
        const char* name;
        const char* sampleRate;
        const char* bufferSize;
    } expected[] = { { "startup", nullptr, nullptr },
                     { "startup", nullptr, nullptr },
                     { "prepareToPlay", "44100", "256" },
                     { "prepareToPlay", "96000", "33" },
                     { "shutdown", nullptr, nullptr },
                     { "shutdown", nullptr, nullptr } };

    // Ends the test on a wrong count, as the loop indexes both lists together.
    ASSERT_EQ (recorder.events.size(), std::size (expected));
    EXPECT_EQ (countGoogleDestinations(), destinationsBefore) << "a processor must add no destination when one is there";

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& event = recorder.events[i];
        EXPECT_EQ (event.name.toStdString(), expected[i].name) << "event " << i;
        EXPECT_EQ (event.eventType, 0) << "event " << i;

        if (expected[i].sampleRate == nullptr)
        {
            EXPECT_EQ (event.parameters.size(), 0) << "event " << i;
            continue;
        }

        ASSERT_EQ (event.parameters.size(), 2);
        EXPECT_EQ (event.parameters.getAllKeys()[0].toStdString(), "sampleRate");
        EXPECT_EQ (event.parameters.getAllKeys()[1].toStdString(), "bufferSize");
        EXPECT_EQ (event.parameters["SAMPLERATE"].toStdString(), expected[i].sampleRate) << "keys must be compared without case";
        EXPECT_EQ (event.parameters["bufferSize"].toStdString(), expected[i].bufferSize);
    }
}
