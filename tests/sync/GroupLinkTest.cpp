/*
 * Runs live links and the relay that one of them hosts against a fixed port, checking who hosts,
 * who receives what, the bytes on the wire and how both ends cope with bad or vanished peers.
 * Constructing a link either connects it or makes it the host, so the order of construction
 * decides which object owns the relay. A typical test waits until the relay counts the expected
 * connections, sends, and pumps the message loop until recording listeners hold the payloads. A
 * further short pump then gives duplicates or stray payloads time to show up before the exact
 * counts are checked. The port is shared, so a relay left over from one test would change who
 * hosts in the next.
 */
#include "SyncTestHelpers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <pthread.h>
#include <thread>

using namespace SyncTestHelpers;

namespace
{
    // The link is up before its group is set, because construction already connects or hosts. The
    // listener stays the caller's and may be null; tests declare it before the link, so that it is
    // destroyed after the link.
    std::unique_ptr<InterPluginCommunication> makeLink (const char* group, RecordingListener* listener)
    {
        auto link = std::make_unique<InterPluginCommunication>();
        link->setGroup (group);
        link->addListener (listener);
        return link;
    }

    // Captures standard output around the constructor alone, so only what is printed during
    // construction counts. The new link is built before the assignment destroys anything the
    // pointer held: an old host passed in here would still be listening, and the new link would
    // join it instead of hosting.
    juce::String captureStartOutput (std::unique_ptr<InterPluginCommunication>& link)
    {
        testing::internal::CaptureStdout();
        link = std::make_unique<InterPluginCommunication>();
        return testing::internal::GetCapturedStdout();
    }
} // namespace

//==============================================================================
TEST (GroupLink, FirstLinkHostsAndPrintsOneWhileTheNextConnectsSilently)
{
    // Locals die in reverse order, so the client goes before the link that hosts the relay.
    std::unique_ptr<InterPluginCommunication> first, second;

    EXPECT_EQ (captureStartOutput (first), "1\n") << "the hosting link reports its connection to its own relay";
    ASSERT_NE (first->getServer(), nullptr) << "nothing listened, so the first link hosts the relay";
    EXPECT_TRUE (first->isConnected());

    EXPECT_EQ (captureStartOutput (second), "") << "a link that finds the relay prints nothing";
    EXPECT_EQ (second->getServer(), nullptr) << "only one relay per machine";
    EXPECT_TRUE (second->isConnected());

    // Two rather than one, because the host is also a client of its own relay. The same holds for
    // the connection counts in the other tests.
    EXPECT_TRUE (waitForConnections (*first, 2));
}

// The payload goes out from a client, not from the host, so it must cross the relay to reach both
// the hosting link and another client.
TEST (GroupLink, PayloadFromOneClientReachesEveryOtherLinkOnceAndNeverItsSender)
{
    RecordingListener a, b, c;
    auto linkA = makeLink ("2", &a);
    auto linkB = makeLink ("2", &b);
    auto linkC = makeLink ("2", &c);
    // Sending before the relay knows the three connections could miss a link that is still being
    // accepted.
    ASSERT_TRUE (waitForConnections (*linkA, 3));

    // The zero bytes inside the payload show that it is carried by length and not cut off like a C
    // string at the first zero.
    const auto inner = bytes ({ 0x00, 0x00, 0x00, 0x00, 0x00, 0x3f });
    linkB->sendToGroup (inner, "2");

    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return a.received.size() >= 1 && c.received.size() >= 1; },
                                         waitTimeoutMs))
        << "the relay did not forward the payload to the other links";
    // The wait above ends as soon as one payload has arrived at both receivers, so a second copy
    // or an echo to the sender could still be on its way.
    TestHelpers::pumpMessages (200);

    // These are assertions that end the test, since the code below indexes the first element.
    ASSERT_EQ (a.received.size(), 1u) << "the hosting link got the payload more than once";
    ASSERT_EQ (c.received.size(), 1u) << "a client link got the payload more than once";
    EXPECT_EQ (b.received.size(), 0u) << "the sender got its own payload back";
    EXPECT_EQ (hex (a.received[0]), hex (inner)) << "the listener must get exactly the bytes after the sender field";
    EXPECT_EQ (hex (c.received[0]), hex (inner));
}

// Matching must be on the whole group name. One sender addresses four groups in turn, and only the
// payload with the exact name may come through.
TEST (GroupLink, OnlyPayloadsOfTheOwnGroupReachTheListeners)
{
    RecordingListener inGroupTwo, neverSet, sender;
    auto host = makeLink ("2", &inGroupTwo);

    // Built without makeLink so that setGroup is never called; the payload for group 0 checks that
    // an unset group is not the same as "0".
    auto unset = std::make_unique<InterPluginCommunication>();
    unset->addListener (&neverSet);

    auto other = makeLink ("1", &sender);
    ASSERT_TRUE (waitForConnections (*host, 3));

    // The target group is an argument of the send, independent of the sender's own group 1. "20"
    // begins with the host's "2", so a comparison by prefix would let it through.
    other->sendToGroup (text ("for group 1"), "1");
    other->sendToGroup (text ("for group 0"), "0");
    other->sendToGroup (text ("for group 20"), "20");
    other->sendToGroup (text ("for group 2"), "2");

    // Each sender's payloads arrive in order, so the last one shows that the others were read.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! inGroupTwo.received.empty(); },
                                         waitTimeoutMs));
    TestHelpers::pumpMessages (200);

    ASSERT_EQ (inGroupTwo.received.size(), 1u) << "a payload of another group reached a listener";
    EXPECT_EQ (inGroupTwo.received[0].toString(), "for group 2");
    EXPECT_TRUE (neverSet.received.empty()) << "a link whose group was never set must receive nothing, not even group 0";
}

// Fixes the contract of addListener: the order of calls, no replay of earlier payloads, and no
// effect from repeated or null arguments.
TEST (GroupLink, ListenersAreCalledOnceEachNewestFirstAndOnlyFromWhenTheyWereAdded)
{
    std::vector<int> calls;

    // Both listeners append their number to one shared vector, which records the order of calls
    // across them and not only how often each ran.
    struct OrderListener : public InterPluginCommunication::Listener
    {
        OrderListener (std::vector<int>& c, int i)
            : calls (c)
            , id (i)
        {
        }
        void messageReceived (const juce::MemoryBlock&) override { calls.push_back (id); }
        std::vector<int>& calls;
        int id;
    };

    OrderListener first (calls, 1), second (calls, 2);
    RecordingListener senderListener;

    auto host = makeLink ("3", &senderListener);
    auto receiver = std::make_unique<InterPluginCommunication>();
    receiver->setGroup ("3");
    ASSERT_TRUE (waitForConnections (*host, 2));

    // No listener yet: the payload is read and dropped.
    host->sendToGroup (text ("early"), "3");
    // This pump has to come before the listeners are added. Without it the early payload could
    // still be unread, would then reach them, and would add two more entries to the calls.
    TestHelpers::pumpMessages (200);

    // Adding the first listener again must neither call it twice nor move it to the front. Had it
    // moved, the result would be 1, 2 instead of 2, 1.
    receiver->addListener (&first);
    receiver->addListener (&second);
    receiver->addListener (&first);
    receiver->addListener (nullptr);

    host->sendToGroup (text ("late"), "3");
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return calls.size() >= 2; },
                                         waitTimeoutMs));
    TestHelpers::pumpMessages (200);

    EXPECT_EQ (calls, (std::vector<int> { 2, 1 }))
        << "each listener once, the one added last first; a repeated or null listener changes nothing";
}

// Losing the relay is final for links that were connected to it. Only a link constructed
// afterwards finds the port free and hosts again.
TEST (GroupLink, AfterTheHostGoesTheOthersStayUnlinkedAndANewLinkHostsAFreshRelay)
{
    RecordingListener orphanListener, freshListener, joinerListener;
    // This link exists for its relay alone, so it gets neither a group nor a listener.
    auto host = std::make_unique<InterPluginCommunication>();
    auto orphan = makeLink ("2", &orphanListener);
    ASSERT_TRUE (waitForConnections (*host, 2));

    // Destroying the host takes its relay along. The orphan object stays alive throughout, which
    // is what gives it the chance to reconnect wrongly.
    host.reset();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! orphan->isConnected(); },
                                         waitTimeoutMs))
        << "the client did not notice that the relay went away";

    std::unique_ptr<InterPluginCommunication> fresh;
    EXPECT_EQ (captureStartOutput (fresh), "1\n") << "the next link must host a new relay";
    ASSERT_NE (fresh->getServer(), nullptr);
    fresh->setGroup ("2");
    fresh->addListener (&freshListener);

    auto joiner = makeLink ("2", &joinerListener);
    ASSERT_TRUE (waitForConnections (*fresh, 2)) << "the orphan must not reconnect: only the fresh link and the joiner";
    // The exact count matters here: fresh and joiner make two, and an orphan that had reconnected
    // would make three.
    EXPECT_EQ (fresh->getServer()->getNumConnections(), 2);

    // The orphan sends first. Had its payload got through, the fresh listener would hold two
    // entries, or the wrong text in the first one.
    orphan->sendToGroup (text ("from the orphan"), "2");
    joiner->sendToGroup (text ("from the joiner"), "2");

    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! freshListener.received.empty(); },
                                         waitTimeoutMs));
    TestHelpers::pumpMessages (200);

    ASSERT_EQ (freshListener.received.size(), 1u);
    EXPECT_EQ (freshListener.received[0].toString(), "from the joiner");
    EXPECT_TRUE (orphanListener.received.empty());
    EXPECT_EQ (orphan->getServer(), nullptr) << "a cut-off link never hosts";
}

//==============================================================================
TEST (GroupLink, WireBytesAreTheFramedPayloadInBothDirections)
{
    // The raw client speaks plain bytes on the socket, so a change to the framing shows here even
    // if both ends of the real links changed together.
    RecordingListener listener;
    auto host = makeLink ("2", &listener);

    RawClient raw;
    ASSERT_TRUE (raw.connect());
    ASSERT_TRUE (waitForConnections (*host, 2));

    // The header is the magic number and then the payload length, low byte first: 0x0c is 12, made
    // up of 2 bytes for the group name with its terminating zero, 4 for the sender and 6 for the
    // inner message. With the 8 header bytes the frame has 20.
    const auto expectedFrame = bytes ({ 0x2c, 0x9e, 0xb4, 0xf2, 0x0c, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3f });
    // A 16-bit type of 0 followed by the float 0.5, both low byte first. This is the inner message
    // alone, without group name or sender.
    const auto directionHalf = bytes ({ 0x00, 0x00, 0x00, 0x00, 0x00, 0x3f });

    host->sendToGroup (directionHalf, "2");
    ASSERT_TRUE (raw.receiveAtLeast (expectedFrame.getSize())) << "the relay sent nothing to the raw client";
    // The wait above is satisfied once 20 bytes are there. Pumping and polling again collects
    // surplus bytes, which would make the comparison fail.
    TestHelpers::pumpMessages (100);
    raw.poll();
    EXPECT_EQ (hex (raw.received), hex (expectedFrame)) << "frame header, group name, sender and inner message on the wire";

    // The same frame travels the other way, now from the raw client to the listener. The relay
    // does not return it to the raw connection that sent it, and the link strips everything before
    // the inner message.
    ASSERT_TRUE (raw.send (expectedFrame));
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! listener.received.empty(); },
                                         waitTimeoutMs))
        << "a frame written by hand did not reach the link";
    EXPECT_EQ (hex (listener.received[0]), hex (directionHalf));
}

// Checks the binding twice: in the kernel's table of sockets, and by trying to connect from the
// machine's other addresses.
TEST (GroupSyncServer, ListensOnTheLoopbackAddressOnly)
{
    auto host = std::make_unique<InterPluginCommunication>();
    ASSERT_NE (host->getServer(), nullptr);

    // /proc/net/tcp lists local addresses as little-endian hex: 0100007F:1482 is 127.0.0.1:5250.
    juce::StringArray listeners;

    // Needs Linux, where this table exists; elsewhere the list stays empty and the comparison
    // below fails.
    for (auto& line : juce::StringArray::fromLines (juce::File ("/proc/net/tcp").loadFileAsString()))
    {
        // Rows are indented, so they are trimmed before splitting; otherwise the leading spaces
        // would yield empty tokens and shift the columns. After that, field 1 is the local address
        // and field 3 the state.
        auto fields = juce::StringArray::fromTokens (line.trim(), " ", "");

        // State 0A means listening. Established connections to the relay have the same local port
        // and would otherwise be listed as well.
        if (fields.size() > 3 && fields[3] == "0A" && fields[1].endsWithIgnoreCase (":1482"))
            listeners.add (fields[1]);
    }

    EXPECT_EQ (listeners.joinIntoString (","), "0100007F:1482") << "the relay must be bound to 127.0.0.1 and nothing else";

    // Loopback addresses are skipped because the relay is meant to answer there, and IPv6 ones
    // because the expected binding is an IPv4 address. A machine with no other IPv4 address passes
    // this loop without a check.
    for (auto& address : juce::IPAddress::getAllAddresses())
    {
        if (address.isIPv6 || address.toString().startsWith ("127."))
            continue;

        juce::StreamingSocket outside;
        EXPECT_FALSE (outside.connect (address.toString(), InterPluginCommunication::port, 500))
            << "the relay accepted a connection on " << address.toString();
    }
}

//==============================================================================
TEST (GroupLink, HostileInputsOnThePortLeaveTheRelayAndTheLinksWorking)
{
    // Three healthy links are in place before the bad connections arrive, and the same three must
    // still exchange payloads afterwards.
    RecordingListener hostListener, clientListener, otherListener;
    auto host = makeLink ("2", &hostListener);
    auto client = makeLink ("2", &clientListener);
    auto other = makeLink ("2", &otherListener);
    ASSERT_TRUE (waitForConnections (*host, 3));

    // What becomes of the connection: it stays open, the relay closes it, or the client does.
    enum Outcome
    {
        stays,
        closedByRelay,
        closedByClient
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytesToSend;
        Outcome outcome;
    };

    // One byte over the limit and otherwise well formed for group 2: the 15 bytes copied are the
    // name, its zero, four sender bytes and nine letters. The length is given explicitly because
    // the text contains zeros. If the relay let it through, the listeners would receive it.
    juce::MemoryBlock oversized (GroupSyncServer::maxRelayedPayloadSize + 1, true);
    oversized.copyFrom ("2\0\0\0\0\0oversized", 0, 15);

    // Frames cut to 14 bytes keep the 8 header bytes and 6 of the payload, fewer than the header
    // declares. The 16 MB case declares 0x01000000 bytes, which is 16777216, and sends two. The
    // negative length is -1. Three cases end with the relay closing, three with the client
    // closing, and five stay open.
    const Case cases[] = {
        { "foreign magic number", frame (payload ("2", text ("foreign")), 0x12345678), closedByRelay },
        { "header cut short, then gone", bytes ({ 0x2c, 0x9e, 0xb4, 0xf2 }), closedByClient },
        { "header cut short, never finished", bytes ({ 0x2c, 0x9e, 0xb4 }), stays },
        { "payload cut short, then gone", [] { auto f = frame (payload ("9", text ("cut short payload"))); f.setSize (14); return f; }(),
          closedByClient },
        { "payload cut short, never finished", [] { auto f = frame (payload ("9", text ("cut short payload"))); f.setSize (14); return f; }(),
          stays },
        { "declared length of 16 MB, then gone", bytes ({ 0x2c, 0x9e, 0xb4, 0xf2, 0x00, 0x00, 0x00, 0x01, 0x32, 0x00 }), closedByClient },
        { "negative length", bytes ({ 0x2c, 0x9e, 0xb4, 0xf2, 0xff, 0xff, 0xff, 0xff }), closedByRelay },
        { "payload without a zero byte", frame (text ("2222222222")), stays },
        { "empty payload", frame ({}), stays },
        { "oversized payload of the group", frame (oversized), closedByRelay },
        { "connects and never speaks", {}, stays },
    };

    // Holds the raw clients until the test ends. Letting one go at the end of its loop pass could
    // close its socket, and the connections that should stay would drop out of the relay's count.
    std::vector<std::unique_ptr<RawClient>> rawClients;
    int numStaying = 0;

    for (auto& c : cases)
    {
        auto raw = std::make_unique<RawClient>();
        ASSERT_TRUE (raw->connect()) << c.what;

        if (! c.bytesToSend.isEmpty())
        {
            ASSERT_TRUE (raw->send (c.bytesToSend)) << c.what;
        }

        // Closing straight after the send makes the relay meet the end of the stream in the middle
        // of a header or payload.
        if (c.outcome == closedByClient)
            raw->socket.close();

        // Waiting here takes the cases one at a time: the relay has dropped this connection before
        // the next client connects.
        if (c.outcome == closedByRelay)
        {
            EXPECT_TRUE (raw->waitForClose (5000)) << c.what << ": the relay kept the connection";
        }

        // Ends at five, so together with the three links the relay's list should settle at eight.
        numStaying += c.outcome == stays ? 1 : 0;
        rawClients.push_back (std::move (raw));
    }

    // A connection that ended or was not ours leaves the list; the others stay in it.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return host->getServer()->getNumConnections() == 3 + numStaying; },
                                         10000))
        << "the relay's list holds " << host->getServer()->getNumConnections() << " connections";
    // Gives anything wrongly relayed from the bad inputs time to arrive. The listeners are not
    // cleared afterwards, so it would show in the comparisons at the end.
    TestHelpers::pumpMessages (500);

    client->sendToGroup (text ("from the client"), "2");
    host->sendToGroup (text ("from the host"), "2");

    // A sender does not hear itself, so the host and the client expect one payload each and the
    // third link expects both.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return otherListener.received.size() >= 2 && hostListener.received.size() >= 1 && clientListener.received.size() >= 1; },
                                         waitTimeoutMs))
        << "after the hostile inputs the relay no longer relays";
    TestHelpers::pumpMessages (200);

    // Sorts the texts because payloads from two different senders may arrive in either order.
    const auto describe = [] (const std::vector<juce::MemoryBlock>& received) {
        juce::StringArray texts;

        for (auto& m : received)
            texts.add (m.toString());

        texts.sort (false);
        return texts.joinIntoString (" | ");
    };

    EXPECT_EQ (describe (hostListener.received), "from the client");
    EXPECT_EQ (describe (clientListener.received), "from the host");
    EXPECT_EQ (describe (otherListener.received), "from the client | from the host")
        << "none of the hostile inputs may reach a listener of group 2, the oversized payload included";
}

// Writing to a closed socket raises SIGPIPE by default, which would end the process that loaded
// the plug-in. The test installs its own handler and checks that sends to dead peers reach neither
// it nor the signal state, first for the relay's writes and then for a link's.
TEST (GroupLink, SendsToPeersThatHaveGoneFailQuietlyWithoutSignallingTheProcess)
{
    // A handler of the host's own: it must stay installed and must never see a SIGPIPE.
    static std::atomic<int> sigPipesSeen { 0 };
    // The keyword struct is needed because sigaction is also the name of a function, which would
    // otherwise hide the type.
    struct sigaction handler
    {
    }, previous {};
    // A handler is a plain function pointer, so the lambda may capture nothing; that is why the
    // counter it raises is static.
    handler.sa_handler = [] (int) { sigPipesSeen.fetch_add (1); };
    sigemptyset (&handler.sa_mask);
    // Keeps the earlier handler in previous, so that the last line of the test can put it back.
    ASSERT_EQ (sigaction (SIGPIPE, &handler, &previous), 0);

    // Looks for the traces that suppressing a signal can leave behind: a mask still blocking it, a
    // signal still pending, a replaced handler, or a signal that was delivered. The mask read is
    // that of the calling thread.
    const auto checkNoSignalEscaped = [&] (const char* where) {
        sigset_t mask, pending;
        // With a null set nothing is changed; the call only reads the current mask.
        pthread_sigmask (SIG_BLOCK, nullptr, &mask);
        sigpending (&pending);
        EXPECT_FALSE (sigismember (&mask, SIGPIPE)) << where << ": the thread's signal mask was not restored";
        EXPECT_FALSE (sigismember (&pending, SIGPIPE)) << where << ": a SIGPIPE was left pending";

        struct sigaction current
        {
        };
        // A null new action makes this a query, so the handler under test stays in place.
        sigaction (SIGPIPE, nullptr, &current);
        EXPECT_EQ ((void*) current.sa_handler, (void*) handler.sa_handler) << where << ": the host's SIGPIPE handler was replaced";
        EXPECT_EQ (sigPipesSeen.load(), 0) << where << ": a send to a dead peer raised SIGPIPE";
    };

    {
        // The relay: a peer that stops reading, so that the relay's write to it blocks with
        // frames queued behind, and then goes with data unread, which resets the connection
        // under the blocked write.
        RecordingListener hostListener;
        auto host = makeLink ("2", &hostListener);
        auto client = makeLink ("2", nullptr);

        RawClient gone;
        ASSERT_TRUE (gone.connect());
        ASSERT_TRUE (waitForConnections (*host, 3));

        // Twenty of these come to 600000 bytes for a peer that reads nothing, which is meant to
        // fill the socket buffers and leave frames queued behind the blocked write.
        juce::MemoryBlock large (30000, true);
        constexpr int numLarge = 20;

        for (int i = 0; i < numLarge; ++i)
            client->sendToGroup (large, "2");

        // Reaching twenty shows that the host still gets its payloads while the silent peer's
        // connection is stuck.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return hostListener.received.size() == numLarge; },
                                             waitTimeoutMs));
        gone.socket.close();

        // These are sent after the close, so the relay has to go on serving the host while it
        // discovers that the connection is dead. The host's total then rises from 20 to 220.
        for (int i = 0; i < 200; ++i)
            client->sendToGroup (text ("relayed past a dead peer"), "2");

        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return hostListener.received.size() == numLarge + 200; },
                                             waitTimeoutMs))
            << "the relay stopped after writing to a dead connection";
        // Only the host's own connection and the client remain.
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return host->getServer()->getNumConnections() == 2; },
                                             waitTimeoutMs))
            << "the dead connection stayed in the relay's list";
        checkNoSignalEscaped ("relay");
    }

    {
        // A link: a stand-in relay makes the link's reader stop, then closes, and the link
        // keeps sending from two threads.
        juce::StreamingSocket standIn;
        // Must listen before the link is constructed, or the link would find the port free and
        // host a relay itself. The relay of the block above has been destroyed by then, which
        // frees the port.
        ASSERT_TRUE (standIn.createListener (InterPluginCommunication::port, "127.0.0.1"));

        auto link = std::make_unique<InterPluginCommunication>();
        ASSERT_EQ (link->getServer(), nullptr);

        // The returned socket belongs to the caller, hence the unique_ptr.
        std::unique_ptr<juce::StreamingSocket> accepted (standIn.waitForNextConnection());
        ASSERT_NE (accepted, nullptr);
        const auto foreign = frame (text ("x"), 0x12345678);
        ASSERT_EQ (accepted->write (foreign.getData(), (int) foreign.getSize()), (int) foreign.getSize());
        TestHelpers::pumpMessages (200);
        accepted->close();
        TestHelpers::pumpMessages (100);

        // A signal mask belongs to one thread, so suppression has to work on whichever thread
        // sends, also with two of them sending through the same link at once.
        std::thread otherThread ([&] {
                                     for (int i = 0; i < 200; ++i)
                                         link->sendToGroup (text ("into the void"), "2"); });

        for (int i = 0; i < 200; ++i)
            link->sendToGroup (text ("into the void"), "2");

        otherThread.join();
        checkNoSignalEscaped ("link");
    }

    // Handlers apply to the whole process, so later tests would otherwise run with this one.
    sigaction (SIGPIPE, &previous, nullptr);
}

// Every payload carries its stream and a running number, which lets the receivers detect loss,
// duplicates, mixed-up frames and reordering from the content alone.
TEST (GroupLink, ThousandsOfPayloadsFromSeveralThreadsArriveOnceEachInSenderOrder)
{
    constexpr int numLinks = 4;
    constexpr int threadsPerLink = 2;
    constexpr int messagesPerThread = 1000;
    constexpr int largeEvery = 50;
    constexpr size_t largeSize = 60000;

    RecordingListener listeners[numLinks];
    std::vector<std::unique_ptr<InterPluginCommunication>> links;

    for (auto& l : listeners)
        links.push_back (makeLink ("4", &l));

    ASSERT_TRUE (waitForConnections (*links[0], numLinks));

    // Two threads share each link: frames of one link must not interleave on its socket.
    std::vector<std::thread> senders;

    // The loop variables are captured by value because they change while the threads run. The rest
    // is captured by reference and outlives the threads, which are joined before the results are
    // checked.
    for (int link = 0; link < numLinks; ++link)
        for (int t = 0; t < threadsPerLink; ++t)
            senders.emplace_back ([&, link, t] {
                                      for (int i = 0; i < messagesPerThread; ++i)
                                      {
                                          // Numbers the sending threads from 0 to 7: thread 1 of
                                          // link 3 is 3 * 2 + 1 = 7. Dividing by threadsPerLink
                                          // gives the link back, which the check below relies on.
                                          const auto stream = (char) (link * threadsPerLink + t);
                                          juce::MemoryOutputStream inner;
                                          // A payload is 5 bytes, one for the stream and four for
                                          // the number. With every fiftieth it grows to 60005,
                                          // filled with the stream number so that foreign bytes
                                          // stand out.
                                          inner.writeByte (stream);
                                          inner.writeInt (i);

                                          // Large frames are written in pieces, which is where
                                          // two unserialised senders would interleave.
                                          if (i % largeEvery == 0)
                                              inner.writeRepeatedByte ((juce::uint8) stream, largeSize);

                                          links[(size_t) link]->sendToGroup (inner.getMemoryBlock(), "4");
                                      } });

    // A link does not hear its own two threads, so it expects 3 * 2 * 1000 = 6000 payloads.
    const auto expectedPerLink = (size_t) ((numLinks - 1) * threadsPerLink * messagesPerThread);
    // Pumps while the senders are still running, so that received payloads are handed to the
    // listeners along the way.
    const bool allArrived = TestHelpers::pumpUntil ([&] {
                                                        for (auto& l : listeners)
                                                            if (l.received.size() < expectedPerLink)
                                                                return false;
                                                        return true; },
                                                    120000);

    // Joined before the assertion: a failed one returns from the test, and destroying a thread
    // that is still joinable terminates the process.
    for (auto& s : senders)
        s.join();

    ASSERT_TRUE (allArrived) << "payloads were lost";
    TestHelpers::pumpMessages (200);

    for (int link = 0; link < numLinks; ++link)
    {
        // Holds the next number expected from each stream. Order is required within one stream
        // only; different streams may mix freely.
        std::vector<int> next ((size_t) (numLinks * threadsPerLink), 0);
        int badMessages = 0, outOfOrder = 0;

        for (auto& m : listeners[link].received)
        {
            // False means the stream reads the block in place without copying it.
            juce::MemoryInputStream in (m, false);
            // Going through uint8_t keeps a corrupted byte above 127 from turning into a negative
            // index.
            const auto stream = (int) (uint8_t) in.readByte();
            const auto sequence = in.readInt();

            const auto expectedSize = 5 + (sequence % largeEvery == 0 ? largeSize : 0);
            const auto* padding = static_cast<const uint8_t*> (m.getData()) + 5;

            // The order of these tests matters. The size comes first, so that a block shorter than
            // 5 bytes never reaches the subtraction, and the stream is checked against the vector
            // before it is used as an index in the next branch.
            if (m.getSize() != expectedSize || stream >= (int) next.size() || stream / threadsPerLink == link || std::any_of (padding, padding + (m.getSize() - 5), [stream] (uint8_t b) { return b != stream; }))
                ++badMessages;
            else if (sequence != next[(size_t) stream]++)
                ++outOfOrder;
        }

        // The pump ended at 6000 or more, so the exact comparison is what exposes extra copies.
        EXPECT_EQ (listeners[link].received.size(), expectedPerLink) << "link " << link << " got duplicates";
        EXPECT_EQ (badMessages, 0) << "link " << link << " got corrupted frames or its own payloads";
        EXPECT_EQ (outOfOrder, 0) << "link " << link << " got a sender's payloads out of order";
    }
}

// One peer connects and reads nothing while 20000 payloads are relayed. The links that do read
// must still receive them within the time limit.
TEST (GroupSyncServer, APeerThatNeverReadsDoesNotStallTheRelay)
{
    // Without a bound on the relay's writes, the relay blocks for good in a write to
    // the silent peer after a few thousand payloads; nothing could then end this test.
    std::mutex mutex;
    std::condition_variable finishedCondition;
    bool finished = false;

    // Runs on its own thread because the test's thread may be the one that is stuck. The predicate
    // also covers a test that finishes before the wait begins. Its 90 seconds exceed the 80
    // allowed for the pump below, so an ordinary loss of payloads fails the test normally.
    std::thread watchdog ([&] {
                              std::unique_lock<std::mutex> lock (mutex);

                              if (! finishedCondition.wait_for (lock, std::chrono::seconds (90), [&] { return finished; }))
                              {
                                  fprintf (stderr, "the relay is blocked in a write to a peer that never reads\n");
                                  // Ends the process without running destructors, which could wait
                                  // for the blocked relay themselves.
                                  std::_Exit (1);
                              } });

    RecordingListener hostListener;
    auto host = makeLink ("2", &hostListener);
    auto sender = makeLink ("2", nullptr);

    RawClient silent;
    ASSERT_TRUE (silent.connect());
    ASSERT_TRUE (waitForConnections (*host, 3));

    constexpr int numPayloads = 20000;

    // Sends from a separate thread so that this one is free to pump the message loop meanwhile.
    std::thread senderThread ([&] {
                                  for (int i = 0; i < numPayloads; ++i)
                                  {
                                      sender->sendToGroup (text ("to all, read or not"), "2");

                                      // Paced, so that the message queue does not flood.
                                      if (i % 100 == 0)
                                          std::this_thread::sleep_for (std::chrono::milliseconds (2));
                                  } });

    const bool allRelayed = TestHelpers::pumpUntil ([&] { return hostListener.received.size() >= (size_t) numPayloads; },
                                                    80000);
    senderThread.join();

    {
        // The flag is set under the mutex so that the change cannot fall between the watchdog's
        // check and its wait, where the notification would be lost.
        const std::lock_guard<std::mutex> lock (mutex);
        finished = true;
    }

    finishedCondition.notify_one();
    // Checking comes after this join, so a failed expectation is reported with both helper threads
    // finished.
    watchdog.join();

    EXPECT_TRUE (allRelayed) << "the relay lost payloads for the links that read: " << hostListener.received.size();
}
