#include "GoogleAnalyticsDestination.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

// Settings of the build (analytics/Sources.cmake).
#ifndef DUPLEXA_ANALYTICS_ENDPOINT
#define DUPLEXA_ANALYTICS_ENDPOINT ""
#endif

#ifndef DUPLEXA_ANALYTICS_PROPERTY_ID
#define DUPLEXA_ANALYTICS_PROPERTY_ID ""
#endif

namespace
{
    juce::String readUserLanguage()
    {
        // SystemStats' locale queries leave the process's C locale set from the environment;
        // the host's locale is put back afterwards.
        const std::string previousLocale = std::setlocale (LC_ALL, nullptr);
        auto language = (juce::SystemStats::getUserLanguage() + "-" + juce::SystemStats::getUserRegion()).toLowerCase();
        std::setlocale (LC_ALL, previousLocale.c_str());
        return language;
    }

    juce::String makeClientId()
    {
        static constexpr char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

        std::srand ((unsigned int) std::time (nullptr));

        juce::String id;

        for (int i = 0; i < 32; ++i)
            id << alphabet[std::rand() % 62];

        return id;
    }

    juce::String encode (const juce::String& value)
    {
        return juce::URL::addEscapeChars (value, true, true);
    }
}

//==============================================================================
GoogleAnalyticsDestination::GoogleAnalyticsDestination()
    : GoogleAnalyticsDestination (DUPLEXA_ANALYTICS_ENDPOINT,
                                  DUPLEXA_ANALYTICS_PROPERTY_ID,
                                  juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory))
{
}

GoogleAnalyticsDestination::GoogleAnalyticsDestination (const juce::String& collectionEndpoint,
                                                        const juce::String& propertyIdentifier,
                                                        const juce::File& applicationDataFolder)
    : juce::ThreadedAnalyticsDestination ("GoogleAnalyticsThread")
    , endpoint (collectionEndpoint)
{
    const juce::String makerName (JucePlugin_Manufacturer);

    // Folders that cannot be created and a cookie that cannot be written are ignored.
    const auto productFolder = applicationDataFolder.getChildFile (makerName + "/" + JucePlugin_Name);

    if (! productFolder.exists())
        productFolder.createDirectory();

    savedEventsFile = productFolder.getChildFile ("analytics_events.xml");

    const auto makerFolder = applicationDataFolder.getChildFile (makerName);

    if (! makerFolder.exists())
        makerFolder.createDirectory();

    const auto cookieFile = makerFolder.getChildFile ("analytics_cookie.txt");

    if (! cookieFile.exists())
        cookieFile.replaceWithText (makeClientId(), false, false, "\r\n");

    userId = cookieFile.loadFileAsString();

    // The displays belong to the message thread, and a host may build the first processor (and
    // this destination with it) on a thread of its own: the message manager's lock is held, as
    // the framework's plug-in wrappers hold it to build an editor on such a thread.
    {
        const juce::MessageManagerLock displaysLock;

        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            screenArea = display->totalArea;
    }

    propertyId = propertyIdentifier;
    userLanguage = readUserLanguage();
    noRequestInFlight.signal();

    startAnalyticsThread (initialPeriodMs);
}

GoogleAnalyticsDestination::~GoogleAnalyticsDestination()
{
    // Leaves the dispatcher time for a last batch. Without an endpoint nothing can go out,
    // so there is nothing to wait for.
    if (endpoint.isNotEmpty())
        juce::Thread::sleep (initialPeriodMs);

    // A cancelled request takes up to about a second to return (the curl backend's select
    // time-out), as long as stopAnalyticsThread's own time-out, after which it would kill the
    // thread and the process with it. So the request is cancelled first and waited for.
    stopLoggingEvents();
    noRequestInFlight.wait (cancelledRequestWaitMs);

    stopAnalyticsThread (1000);
}

//==============================================================================
int GoogleAnalyticsDestination::getMaximumBatchSize()
{
    return 20;
}

juce::String GoogleAnalyticsDestination::makeLine (const AnalyticsEvent& event, const juce::String& commonPairs) const
{
    juce::StringPairArray pairs (true);

    if (event.eventType == 0)
    {
        if (event.name == "startup" || event.name == "shutdown" || event.name == "prepareToPlay")
        {
            pairs.set ("t", "event");
            pairs.set ("ec", "info");

            if (event.name == "startup")
            {
                pairs.set ("ea", "appStarted");
            }
            else if (event.name == "shutdown")
            {
                pairs.set ("ea", "appStopped");
            }
            else
            {
                pairs.set ("ea", "prepareToPlay");
                pairs.set ("cd3", event.parameters["bufferSize"]);
                pairs.set ("cd4", event.parameters["sampleRate"]);
            }
        }
        else if (event.name == "screenview")
        {
            pairs.set ("t", "screenview");
            pairs.set ("cd", "Plugin Window");
        }
        else
        {
            return {};
        }
    }

    juce::String line ("v=1&tid=" + propertyId + "&");

    for (int i = 0; i < pairs.size(); ++i)
        line << pairs.getAllKeys()[i] << "=" << encode (pairs.getAllValues()[i]) << "&";

    return line + commonPairs;
}

bool GoogleAnalyticsDestination::logBatchedEvents (const juce::Array<AnalyticsEvent>& events)
{
    // The pairs that every line ends with; their values do not change between events.
    juce::String commonPairs;
    commonPairs << "cid=" << encode (userId)
                << "&an=" << encode (JucePlugin_Name)
                << "&av=" << encode (JucePlugin_VersionString)
                << "&sr=" << screenArea.getWidth() << "x" << screenArea.getHeight()
                << "&ul=" << encode (userLanguage)
                << "&cd1=" << encode (juce::PluginHostType().getHostDescription())
                << "&cd2=" << encode (juce::SystemStats::getOperatingSystemName())
                << "&ds=app&aip=1";

    juce::StringArray lines;

    for (const auto& event : events)
    {
        auto line = makeLine (event, commonPairs);

        if (line.isNotEmpty())
            lines.add (line);
    }

    const auto body = lines.joinIntoString ("\n");

    juce::WebInputStream* request = nullptr;

    {
        const juce::ScopedLock sl (webStreamLock);

        if (shouldExit)
            return false;

        if (endpoint.isNotEmpty())
        {
            auto url = juce::URL (endpoint).getChildURL ("batch");

            // An empty body is still a POST (the stream's POST flag); handing the framework an
            // empty block instead would copy it with a null memcpy.
            if (body.isNotEmpty())
                url = url.withPOSTData (body);

            webStream = std::make_unique<juce::WebInputStream> (url, true);
            request = webStream.get();
            noRequestInFlight.reset();
        }
    }

    bool success = false;

    if (request != nullptr)
    {
        // Outside the lock, so that stopLoggingEvents can cancel it. connect also returns true
        // when nothing answered (refused, cut off): the stream's error tells.
        const bool connected = request->connect (nullptr);

        const juce::ScopedLock sl (webStreamLock);
        success = connected && ! request->isError();
        noRequestInFlight.signal();
    }

    periodMs = success ? initialPeriodMs : juce::jmin (periodMs, maximumPeriodMs / 2) * 2;
    setBatchPeriod (periodMs);

    return success;
}

void GoogleAnalyticsDestination::stopLoggingEvents()
{
    const juce::ScopedLock sl (webStreamLock);
    shouldExit = true;

    if (webStream != nullptr)
        webStream->cancel();
}

//==============================================================================
void GoogleAnalyticsDestination::saveUnloggedEvents (const std::deque<AnalyticsEvent>&)
{
}

void GoogleAnalyticsDestination::restoreUnloggedEvents (std::deque<AnalyticsEvent>&)
{
    savedEventsFile.deleteFile();
}
