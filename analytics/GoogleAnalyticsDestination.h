#pragma once

#include <juce_analytics/juce_analytics.h>

#include <memory>

/** Sends the plug-in's usage events in batches to a collection service that speaks the
    Measurement Protocol (version 1, batch requests), with a client identifier kept in a file
    and a retry period that doubles after each failed request.

    One per process: the first processor hands it to juce::Analytics, which owns it. */
class GoogleAnalyticsDestination : public juce::ThreadedAnalyticsDestination
{
public:
    /** Sends to the collection endpoint and property of the build and keeps its files in the
        user's application-data folder. */
    GoogleAnalyticsDestination();

    /** collectionEndpoint is a base URL (scheme and host, such as "https://host"); when it is
        empty no request is ever made and every attempt fails. applicationDataFolder is the
        folder that holds the maker folder. */
    GoogleAnalyticsDestination (const juce::String& collectionEndpoint,
                                const juce::String& propertyIdentifier,
                                const juce::File& applicationDataFolder);

    /** Waits for a last batch, then stops the dispatcher, dropping what is still queued. */
    ~GoogleAnalyticsDestination() override;

    //==============================================================================
    int getMaximumBatchSize() override;

    /** Called on the dispatcher thread: one POST for the whole batch. True when the service
        answered, whatever the HTTP status. */
    bool logBatchedEvents (const juce::Array<AnalyticsEvent>& events) override;

    /** Called on the destroying thread: no request starts from now on, and the one in flight
        is cancelled. */
    void stopLoggingEvents() override;

    //==============================================================================
    /** The batch period in milliseconds that the last request set; read it on the thread that
        calls logBatchedEvents. */
    int getPeriodMs() const noexcept { return periodMs; }

    /** The client identifier as read from the cookie file. */
    const juce::String& getUserId() const noexcept { return userId; }

    /** The doubling stops here, the last doubling of 1000 ms that fits in 32 bits (about
        24 days). */
    static constexpr int maximumPeriodMs = 2097152000;

private:
    void saveUnloggedEvents (const std::deque<AnalyticsEvent>& eventsToSave) override;
    void restoreUnloggedEvents (std::deque<AnalyticsEvent>& restoredEventQueue) override;

    juce::String makeLine (const AnalyticsEvent& event, const juce::String& commonPairs) const;

    juce::Rectangle<int> screenArea;
    juce::String userId;
    const int initialPeriodMs = 1000;
    int periodMs = 1000;
    juce::CriticalSection webStreamLock;
    bool shouldExit = false;
    std::unique_ptr<juce::WebInputStream> webStream;
    juce::String propertyId;
    juce::File savedEventsFile;

    juce::String endpoint;

    // Manual reset: signalled except while the dispatcher waits for an answer.
    juce::WaitableEvent noRequestInFlight { true };
    static constexpr int cancelledRequestWaitMs = 2000;

    // "ul", read once on the constructing thread: the framework's locale query sets the
    // process-wide C locale, which must not happen on the dispatcher thread.
    juce::String userLanguage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GoogleAnalyticsDestination)
};
