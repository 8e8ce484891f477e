/*
 * Runs a GoogleAnalyticsDestination against a CollectorServer on the loopback address and checks
 * what it posts, when it calls a batch failed, how its retry period moves and which files it
 * keeps. Most tests hand a batch straight to logBatchedEvents, so the result and the period can be
 * read as soon as the call returns. The batching and shutdown tests go through logEvent instead
 * and wait on the server, because the dispatcher then sends in its own time. Where a test has
 * both, the server is created before the destination and so outlives it. Apart from the
 * default-constructed one, destinations are given a data folder inside the test's home.
 */
#include <gtest/gtest.h>

#include "CollectorServer.h"
#include "analytics/GoogleAnalyticsDestination.h"
#include "helpers/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace
{
    using Event = juce::AnalyticsDestination::AnalyticsEvent;
    using Reply = CollectorServer::Reply;

    // Goes into the expected lines unescaped, which holds because letters, digits and hyphens are
    // left alone by the encoding.
    const juce::String propertyId ("UA-1234567-8");

    // The time stamp is 0 and the event's own user id and user properties stay empty. The id
    // expected in a request is therefore the destination's, from getUserId, not one carried by the
    // event. Type 0 is the type under which the known names get their full lines.
    Event makeEvent (const juce::String& name, const juce::StringPairArray& parameters = juce::StringPairArray (true), int type = 0)
    {
        return { name, type, 0, parameters, {}, {} };
    }

    Event makePrepareEvent (const juce::String& sampleRate, const juce::String& bufferSize)
    {
        // In the processor's order: the sample rate first.
        juce::StringPairArray parameters (true);
        // The request puts these the other way round, cd3 for the buffer size and then cd4 for the
        // sample rate, so a test can tell a fixed line layout from one that follows the order of
        // the parameters.
        parameters.set ("sampleRate", sampleRate);
        parameters.set ("bufferSize", bufferSize);
        return makeEvent ("prepareToPlay", parameters);
    }

    juce::Array<Event> batchOf (std::initializer_list<Event> events)
    {
        juce::Array<Event> batch;

        for (const auto& event : events)
            batch.add (event);

        return batch;
    }

    // The two flags ask for the rules of a URL parameter and for round brackets to stay as they
    // are: "a b(c)" becomes "a%20b(c)". The table in
    // ValuesArePercentEncodedByteByByteAsUrlParameters holds literal results, so the encoding is
    // also checked without this helper.
    juce::String encoded (const juce::String& value)
    {
        return juce::URL::addEscapeChars (value, true, true);
    }

    // The pairs that end every line, as this machine gives them.
    juce::String expectedCommonPairs (const juce::String& userId)
    {
        // Stays empty when there is no primary display, and the pair then reads "sr=0x0".
        juce::Rectangle<int> screen;

        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            screen = display->totalArea;

        // Lower case is applied after joining, so that "en" and "US" give "en-us".
        const auto language = (juce::SystemStats::getUserLanguage() + "-" + juce::SystemStats::getUserRegion()).toLowerCase();

        // The order of the pairs matters, since tests compare whole request bodies with this text.
        // The id comes first, which lets other tests look for "&cid=" right behind an event's own
        // pairs.
        return "cid=" + encoded (userId)
               + "&an=ORVIX%20Duplexa%20Pattern&av=1.1.0"
               + "&sr=" + juce::String (screen.getWidth()) + "x" + juce::String (screen.getHeight())
               + "&ul=" + encoded (language)
               + "&cd1=" + encoded (juce::PluginHostType().getHostDescription())
               + "&cd2=" + encoded (juce::SystemStats::getOperatingSystemName())
               + "&ds=app&aip=1";
    }

    // An application-data folder of its own for each destination, inside the test's home.
    juce::File freshApplicationDataFolder()
    {
        // This picks a free name but creates nothing. Two calls in a row give the same path until
        // a destination or the test itself has made the folder, so a test that needs the path
        // again keeps it in a variable.
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("appdata", {});
    }

    // The cookie lies in the maker's folder and the saved events one level deeper, in the
    // product's folder. A test that plants one of these files has to create the matching folder
    // first.
    juce::File makerFolderIn (const juce::File& applicationData) { return applicationData.getChildFile ("Quorvane"); }
    juce::File productFolderIn (const juce::File& applicationData) { return makerFolderIn (applicationData).getChildFile ("ORVIX Duplexa Pattern"); }
    juce::File cookieFileIn (const juce::File& applicationData) { return makerFolderIn (applicationData).getChildFile ("analytics_cookie.txt"); }
    juce::File savedEventsFileIn (const juce::File& applicationData) { return productFolderIn (applicationData).getChildFile ("analytics_events.xml"); }

    juce::StringArray linesOf (const juce::String& body)
    {
        // An empty body gives no lines at all, while "a\n" gives two, the second one empty. A line
        // feed too many at the end of a body therefore shows up in the line counts.
        return juce::StringArray::fromTokens (body, "\n", {});
    }

    std::string str (const juce::String& s) { return s.toStdString(); }

    // A loopback port with nothing listening on it.
    int closedPort()
    {
        const auto fd = ::socket (AF_INET, SOCK_STREAM, 0);
        // The port is left at zero, which makes bind choose a free one; getsockname then tells
        // which. The socket never listens, so once it is closed a connection to that port is
        // refused.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Goes in as the size of the buffer and comes back as the size of the address written.
        socklen_t length = sizeof (address);
        ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
        ::close (fd);
        // The socket address holds the port in network byte order.
        return ntohs (address.sin_port);
    }
}

//==============================================================================
TEST (UsageRequest, KnownEventsGiveTheirExactLinesJoinedByOneLineFeed)
{
    CollectorServer server;
    // The endpoint needs a port to name, so a test stops here when none could be opened.
    ASSERT_TRUE (server.isListening());
    GoogleAnalyticsDestination destination (server.getEndpoint(), propertyId, freshApplicationDataFolder());

    // One event for each known name, in a single batch. The call returns after the request is
    // over, so the server's list can be read without waiting.
    ASSERT_TRUE (destination.logBatchedEvents (batchOf ({ makeEvent ("startup"),
                                                          makeEvent ("shutdown"),
                                                          makePrepareEvent ("48000", "512"),
                                                          makeEvent ("screenview") })))
        << "an answered request must count as success";

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u) << "one batch must be one request";
    EXPECT_EQ (str (requests[0].method), "POST");
    EXPECT_EQ (str (requests[0].path), "/batch");

    // The id exists once the destination is constructed, so the common pairs can be built from
    // here on.
    const auto common = expectedCommonPairs (destination.getUserId());
    const auto prefix = "v=1&tid=" + propertyId + "&";
    // The prepareToPlay line has cd3=512 before cd4=48000 although the event holds the sample rate
    // first. Joining puts a line feed between lines and none after the last, and the comparison
    // below is exact.
    const juce::StringArray expected { prefix + "t=event&ec=info&ea=appStarted&" + common,
                                       prefix + "t=event&ec=info&ea=appStopped&" + common,
                                       prefix + "t=event&ec=info&ea=prepareToPlay&cd3=512&cd4=48000&" + common,
                                       prefix + "t=screenview&cd=Plugin%20Window&" + common };

    EXPECT_EQ (str (requests[0].body), str (expected.joinIntoString ("\n")));
}

// All values travel in one batch, one event each. A line break that got through unescaped would
// split its line, so the line count checks the "\n" and "\r\n" cases a second time.
TEST (UsageRequest, ValuesArePercentEncodedByteByByteAsUrlParameters)
{
    struct Case
    {
        const char* raw;
        const char* sent;
    };

    // Escaping works on the bytes of the UTF-8 form, not on characters: the two bytes c3 a9 give
    // "%C3%A9", and the three bytes of the last case give three escapes.
    const Case cases[] = {
        { " ", "%20" },
        { "+", "%2B" },
        { "&", "%26" },
        { "=", "%3D" },
        { "\n", "%0A" },
        { "\r\n", "%0D%0A" },
        { "()", "()" },
        { "-._~", "-._~" },
        { "aZ09", "aZ09" },
        { "%", "%25" },
        { "/?#", "%2F%3F%23" },
        { "*'!,$", "%2A%27%21%2C%24" },
        { "\xc3\xa9", "%C3%A9" },
        { "\xe2\x82\xac", "%E2%82%AC" },
    };

    CollectorServer server;
    ASSERT_TRUE (server.isListening());
    GoogleAnalyticsDestination destination (server.getEndpoint(), propertyId, freshApplicationDataFolder());

    // Each value as a buffer size, with no sample rate: a missing parameter is an empty value.
    juce::Array<Event> batch;

    for (const auto& c : cases)
    {
        juce::StringPairArray parameters (true);
        parameters.set ("bufferSize", juce::String::fromUTF8 (c.raw));
        batch.add (makeEvent ("prepareToPlay", parameters));
    }

    ASSERT_TRUE (destination.logBatchedEvents (batch));
    ASSERT_EQ (server.getRequests().size(), 1u);

    const auto lines = linesOf (server.getRequests()[0].body);
    ASSERT_EQ (lines.size(), (int) std::size (cases));

    // The text searched for runs on to "&cd4=&cid=", so it fixes both ends of the value. For "%"
    // the line must hold "&cd3=%25&cd4=&cid=", and a stray character on either side would break
    // the match.
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_TRUE (lines[i].contains ("&ea=prepareToPlay&cd3=" + juce::String (cases[i].sent) + "&cd4=&cid="))
            << "value " << juce::String (cases[i].raw).quoted().toStdString() << " should travel as " << cases[i].sent
            << ", line: " << lines[i];
}

TEST (UsageRequest, EventsOutsideTheTableGetNoLineOrOnlyTheCommonPairs)
{
    CollectorServer server;
    ASSERT_TRUE (server.isListening());
    GoogleAnalyticsDestination destination (server.getEndpoint(), propertyId, freshApplicationDataFolder());
    const auto prefix = "v=1&tid=" + propertyId + "&";
    const auto common = expectedCommonPairs (destination.getUserId());

    // Three events give two lines. The first has a known name but type 1, which leaves only the
    // prefix and the common pairs; "mystery" drops out.
    ASSERT_TRUE (destination.logBatchedEvents (batchOf ({ makeEvent ("startup", juce::StringPairArray (true), 1),
                                                          makeEvent ("mystery"),
                                                          makeEvent ("shutdown") })));

    // Names are compared exactly: "Startup" is unknown.
    ASSERT_TRUE (destination.logBatchedEvents (batchOf ({ makeEvent ("mystery"), makeEvent ("Startup") })))
        << "an all-unknown batch must still be sent and count as success";

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 2u);

    // The two lines are parted by a single line feed, so the dropped event in the middle must not
    // leave an empty line behind.
    EXPECT_EQ (str (requests[0].body),
               str (prefix + common + "\n" + prefix + "t=event&ec=info&ea=appStopped&" + common))
        << "an event of type 1 must carry the common pairs only, an unknown name no line";

    EXPECT_EQ (str (requests[1].method), "POST");
    EXPECT_EQ (str (requests[1].path), "/batch");
    EXPECT_TRUE (requests[1].body.isEmpty()) << "body: " << requests[1].body;
}

//==============================================================================
TEST (AnalyticsRetry, PeriodDoublesAfterEachFailureAndGoesBackAfterAnAnswer)
{
    // A hang-up is a failure; an HTTP error status is still an answer.
    CollectorServer server ({ Reply::hangUp, Reply::hangUp, Reply::hangUp, Reply::answer, Reply::hangUp, Reply::answerError });
    ASSERT_TRUE (server.isListening());
    GoogleAnalyticsDestination destination (server.getEndpoint(), propertyId, freshApplicationDataFolder());

    // The period starts at 1000, and the table follows the script: three hang-ups double it to
    // 2000, 4000 and 8000, the answer sets it back to 1000, the next hang-up doubles from there to
    // 2000, and the 503 sets it back again.
    const struct
    {
        bool success;
        int periodMs;
    } expected[] = { { false, 2000 }, { false, 4000 }, { false, 8000 }, { true, 1000 }, { false, 2000 }, { true, 1000 } };

    const auto batch = batchOf ({ makeEvent ("startup") });

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_EQ (destination.logBatchedEvents (batch), expected[i].success) << "request " << i;
        EXPECT_EQ (destination.getPeriodMs(), expected[i].periodMs) << "period after request " << i;
    }

    // Six calls and six requests: a failed call does not try again by itself but leaves that to
    // its caller.
    EXPECT_EQ (server.getRequests().size(), std::size (expected));
}

// Here the connection is refused, whereas a hang-up comes after the server has taken the request.
// Both must end as one failure, with the period at 2000.
TEST (AnalyticsRetry, EndpointWithNothingListeningCountsAsFailed)
{
    GoogleAnalyticsDestination destination ("http://127.0.0.1:" + juce::String (closedPort()), propertyId, freshApplicationDataFolder());

    EXPECT_FALSE (destination.logBatchedEvents (batchOf ({ makeEvent ("startup") })))
        << "a refused connection must not count as a delivered batch";
    EXPECT_EQ (destination.getPeriodMs(), 2000);
}

TEST (AnalyticsRetry, WithoutEndpointEveryAttemptFailsAndThePeriodStopsAtItsBound)
{
    GoogleAnalyticsDestination destination ({}, propertyId, freshApplicationDataFolder());
    const auto batch = batchOf ({ makeEvent ("startup") });

    juce::int64 expectedPeriod = 1000;

    for (int failure = 1; failure <= 40; ++failure)
    {
        // Computed in 64 bits because one doubling past the bound, 2097152000 * 2 = 4194304000,
        // does not fit in an int.
        expectedPeriod = juce::jmin (expectedPeriod * 2, (juce::int64) GoogleAnalyticsDestination::maximumPeriodMs);

        ASSERT_FALSE (destination.logBatchedEvents (batch)) << "attempt " << failure;
        ASSERT_EQ (destination.getPeriodMs(), expectedPeriod) << "period after failure " << failure;
    }

    // 1000 doubled 21 times is 2097152000, the largest such value that still fits in a signed
    // 32-bit int. The bound is reached at failure 21, and the other 19 attempts check that the
    // period stays there.
    EXPECT_EQ (destination.getPeriodMs(), 2097152000);
}

TEST (AnalyticsRetry, NoRequestStartsAfterStopLoggingEvents)
{
    CollectorServer server;
    ASSERT_TRUE (server.isListening());
    GoogleAnalyticsDestination destination (server.getEndpoint(), propertyId, freshApplicationDataFolder());

    destination.stopLoggingEvents();

    // False alone would look like a failed request. The period tells them apart, as a failure
    // would have moved it to 2000.
    EXPECT_FALSE (destination.logBatchedEvents (batchOf ({ makeEvent ("startup") })));
    EXPECT_EQ (destination.getPeriodMs(), 1000) << "a batch that makes no request must leave the period alone";
    EXPECT_TRUE (server.getRequests().empty());
}

//==============================================================================
TEST (AnalyticsBatching, FortyFiveQueuedEventsGoOutAsTwentyTwentyAndFive)
{
    // The first request is held until all the events are queued, then fails, so that the
    // dispatcher's next batches start from a full queue.
    CollectorServer server ({ Reply::hold });
    ASSERT_TRUE (server.isListening());
    GoogleAnalyticsDestination destination (server.getEndpoint(), propertyId, freshApplicationDataFolder());

    // The index travels as the buffer size, so the cd3 value of a line tells which event it came
    // from.
    const auto event = [] (int index) { return makePrepareEvent ("48000", juce::String (index)); };

    destination.logEvent (event (0));
    // Without this wait the dispatcher could pick up event 0 together with some of the later ones,
    // and the first request would not be the single line expected below.
    ASSERT_TRUE (server.waitForRequests (1)) << "the dispatcher sent nothing";

    for (int i = 1; i < 45; ++i)
        destination.logEvent (event (i));

    // Fails the first request, so event 0 stays at the head of the queue with 1 to 44 behind it.
    // The server's script is then used up and later requests are answered.
    server.hangUpHeld();
    // Four requests are the failed one and the three batches. The longer time-out leaves room for
    // the doubled period after the failure.
    ASSERT_TRUE (server.waitForRequests (4, 30000)) << "the batches did not all arrive";

    const auto requests = server.getRequests();
    EXPECT_EQ (linesOf (requests[0].body).size(), 1);

    const int expectedSizes[] = { 20, 20, 5 };
    // Runs on across the batches: 0 to 19, 20 to 39, then 40 to 44.
    int next = 0;

    for (int r = 0; r < 3; ++r)
    {
        const auto lines = linesOf (requests[(size_t) r + 1].body);
        EXPECT_EQ (lines.size(), expectedSizes[r]) << "batch " << r;

        // The closing "&" is part of the match, or "cd3=4" would also be found in the line of
        // event 40.
        for (const auto& line : lines)
            EXPECT_TRUE (line.contains ("&cd3=" + juce::String (next++) + "&")) << "events out of order at " << line;
    }

    EXPECT_EQ (next, 45);
}

TEST (AnalyticsShutdown, DestructionCancelsARequestInFlightAndDropsTheQueue)
{
    // With no script and hold as the standing reply, no request is ever answered, so the first one
    // is still open when the destination goes.
    CollectorServer server ({}, Reply::hold);
    ASSERT_TRUE (server.isListening());
    const auto applicationData = freshApplicationDataFolder();
    // Held by pointer so that the test chooses the moment of destruction and can look at the
    // server and the folder afterwards.
    auto destination = std::make_unique<GoogleAnalyticsDestination> (server.getEndpoint(), propertyId, applicationData);

    destination->logEvent (makeEvent ("startup"));
    // Makes sure that "startup" is in flight before "shutdown" is logged, so that one event is
    // being sent and the other is still queued.
    ASSERT_TRUE (server.waitForRequests (1));
    destination->logEvent (makeEvent ("shutdown"));

    // Returns only when the dispatcher has stopped; a request it could not cancel would end
    // the process here.
    destination.reset();

    EXPECT_EQ (server.getRequests().size(), 1u) << "no request may follow the cancelled one";
    EXPECT_FALSE (savedEventsFileIn (applicationData).exists()) << "unsent events must be dropped, not saved";
}

//==============================================================================
TEST (AnalyticsFiles, FirstRunCreatesBothFoldersAndAnIdentifierThatLaterRunsKeep)
{
    const auto applicationData = freshApplicationDataFolder();
    juce::String firstId;

    {
        // The inner scope ends the first run before the second destination opens the same folder.
        // Without an endpoint nothing is sent, and the files are still expected.
        GoogleAnalyticsDestination destination ({}, propertyId, applicationData);
        firstId = destination.getUserId();
    }

    EXPECT_TRUE (makerFolderIn (applicationData).isDirectory());
    EXPECT_TRUE (productFolderIn (applicationData).isDirectory());

    const auto cookie = cookieFileIn (applicationData);
    EXPECT_EQ (cookie.getSize(), 32) << "the identifier must be 32 bytes with no line end";
    EXPECT_EQ (str (cookie.loadFileAsString()), str (firstId));
    EXPECT_TRUE (firstId.length() == 32 && firstId.containsOnly ("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"))
        << "identifier: " << firstId;

    GoogleAnalyticsDestination second ({}, propertyId, applicationData);
    EXPECT_EQ (str (second.getUserId()), str (firstId)) << "a later run must keep the identifier";
}

TEST (AnalyticsFiles, EditedCookieIsSentPercentEncodedAsItStands)
{
    const auto applicationData = freshApplicationDataFolder();
    ASSERT_TRUE (makerFolderIn (applicationData).createDirectory());
    // The null line ending keeps "\n" as it is; the default would write "\r\n". The file must be
    // there before the destination is constructed, or a new identifier would be made.
    ASSERT_TRUE (cookieFileIn (applicationData).replaceWithText ("abc\n", false, false, nullptr));

    CollectorServer server;
    ASSERT_TRUE (server.isListening());
    GoogleAnalyticsDestination destination (server.getEndpoint(), propertyId, applicationData);

    // The line feed is neither trimmed nor taken as a reason for a new identifier, and it goes out
    // as "%0A".
    EXPECT_EQ (str (destination.getUserId()), "abc\n");
    ASSERT_TRUE (destination.logBatchedEvents (batchOf ({ makeEvent ("startup") })));
    ASSERT_EQ (server.getRequests().size(), 1u);
    EXPECT_TRUE (server.getRequests()[0].body.contains ("&ea=appStarted&cid=abc%0A&an="))
        << "body: " << server.getRequests()[0].body;
    EXPECT_EQ (str (cookieFileIn (applicationData).loadFileAsString()), "abc\n") << "an existing cookie must not be rewritten";
}

TEST (AnalyticsFiles, SavedEventsFileIsDeletedWhenTheDispatcherStarts)
{
    const auto applicationData = freshApplicationDataFolder();
    const auto savedEvents = savedEventsFileIn (applicationData);
    ASSERT_TRUE (productFolderIn (applicationData).createDirectory());
    ASSERT_TRUE (savedEvents.replaceWithText ("<EVENTS/>"));

    GoogleAnalyticsDestination destination ({}, propertyId, applicationData);

    // Polls because the file is removed when the dispatcher starts, which need not have happened
    // when the constructor returns.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return ! savedEvents.exists(); }, 10000));
}

TEST (AnalyticsFiles, BuildSettingsDestinationKeepsItsFilesInTheTestsHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Checked before the destination is constructed, since the default constructor takes no folder
    // and writes below the user's home. Outside a temporary home the test ends here, with nothing
    // written.
    ASSERT_TRUE (home.isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory)))
        << "tests must run with a temporary home, not " << home.getFullPathName();

    GoogleAnalyticsDestination destination;

    EXPECT_TRUE (home.getChildFile (".config/Quorvane/analytics_cookie.txt").existsAsFile());
    EXPECT_TRUE (home.getChildFile (".config/Quorvane/ORVIX Duplexa Pattern").isDirectory());
}

//==============================================================================
TEST (AnalyticsLocale, ConstructionLeavesTheProcessLocaleAsItWas)
{
    const auto* previousLcAll = std::getenv ("LC_ALL");
    // Copied because setenv may invalidate the pointer that getenv returned. The pointer itself is
    // later compared with null only, to tell an unset variable from an empty one.
    const std::string savedLcAll = previousLcAll != nullptr ? previousLcAll : "";
    // Gives the environment a locale other than "C", so that code which adopts the environment's
    // locale and does not put the old one back is noticed.
    setenv ("LC_ALL", "C.UTF-8", 1);
    std::setlocale (LC_ALL, "C");

    {
        GoogleAnalyticsDestination destination ({}, propertyId, freshApplicationDataFolder());
        // A null second argument only asks for the current locale. EXPECT lets the test go on
        // after a failure, so the lines that restore the process state below still run.
        EXPECT_STREQ (std::setlocale (LC_ALL, nullptr), "C") << "reading the user's language changed the host's locale";
    }

    std::setlocale (LC_ALL, "C");

    if (previousLcAll != nullptr)
        setenv ("LC_ALL", savedLcAll.c_str(), 1);
    else
        unsetenv ("LC_ALL");
}
