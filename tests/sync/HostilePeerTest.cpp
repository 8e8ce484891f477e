// Local processes that speak to the group port without following the protocol: oversized
// frame headers, garbage, abandoned connections, peers that never read. Every attack is
// bounded in count and time and stays on 127.0.0.1.

#include "SyncTestHelpers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>

using namespace SyncTestHelpers;

namespace
{
    // Makes a link that is already in the group, with its listener attached, when the caller gets
    // it. The first link made while the port is free hosts the relay, so the order in which a test
    // calls this decides which link is the host. Some tests pass a null listener because they only
    // send.
    std::unique_ptr<InterPluginCommunication> makeLink (const char* group, InterPluginCommunication::Listener* listener)
    {
        auto link = std::make_unique<InterPluginCommunication>();
        link->setGroup (group);
        link->addListener (listener);
        return link;
    }

    // Takes the number from the VmRSS line of Linux's process status: "VmRSS:  20480 kB" is cut to
    // "20480 kB", and parsing stops at the space, giving 20480. Without such a line the result is
    // -1.
    int64_t residentKilobytes()
    {
        for (auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
            if (line.startsWith ("VmRSS:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        return -1;
    }

    // Counts the entries of /proc/self/fd. Listing that directory opens a descriptor itself, which
    // is counted too, so only the difference between two calls is exact; the tests compare against
    // an earlier count for that reason.
    int countOpenDescriptors()
    {
        int count = 0;

        for ([[maybe_unused]] const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*", juce::File::findFilesAndDirectories))
            ++count;

        return count;
    }

    /** Pumps the message thread for the given time and gives the largest resident size seen. */
    int64_t peakResidentKilobytesWhilePumping (int milliseconds)
    {
        auto peak = residentKilobytes();
        // The condition samples the memory on each check and returns false, so the pumping runs
        // for its full time rather than ending early.
        TestHelpers::pumpUntil ([&] {
                                peak = std::max (peak, residentKilobytes());
                                return false; },
                                milliseconds);
        return peak;
    }

    /** True once the other end has closed the socket (end of stream or reset). */
    bool waitForPeerClose (juce::StreamingSocket& socket, int timeoutMs)
    {
        const auto fd = socket.getRawSocketHandle();
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            pollfd p { fd, POLLIN, 0 };

            // Waiting in slices of 20 ms leaves room for pumping in between, so a close that
            // depends on the message thread can still happen while this waits.
            if (::poll (&p, 1, 20) == 1)
            {
                char buffer[4096];
                // Bytes that arrive before the close are read and thrown away; otherwise the end
                // of stream behind them would never be seen.
                const auto n = ::recv (fd, buffer, sizeof (buffer), MSG_DONTWAIT);

                // Zero is an orderly end of stream. Among the errors, the three named here only
                // mean "try again"; any other, such as a connection reset, counts as closed.
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    return true;
            }

            TestHelpers::pumpMessages (1);
        }

        return false;
    }

    // Builds the eight bytes that open a frame: the magic, then the length, both little-endian as
    // writeInt writes them. The length is only declared, so a caller can announce far more than it
    // sends.
    juce::MemoryBlock header (uint32_t declaredLength, uint32_t magic = 0xf2b49e2c)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) magic);
        out.writeInt ((int) declaredLength);
        return out.getMemoryBlock();
    }

    /** Sends a marked payload from one member and checks that the other gets it. */
    ::testing::AssertionResult trafficFlows (InterPluginCommunication& from, RecordingListener& to, const char* group, const juce::String& mark)
    {
        from.sendToGroup (juce::MemoryBlock (mark.toRawUTF8(), mark.getNumBytesAsUTF8()), group);

        // Looks through everything received so far, not just the newest message, so other traffic
        // may arrive in between. A mark already used with the same listener would match at once,
        // so each check needs its own.
        if (TestHelpers::pumpUntil ([&] {
                                    for (auto& m : to.received)
                                        if (m.matches (mark.toRawUTF8(), mark.getNumBytesAsUTF8()))
                                            return true;
                                    return false; },
                                    waitTimeoutMs))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "\"" << mark << "\" did not arrive";
    }

    /** Ends the process when a test blocks for good, where nothing else could end it. */
    struct Watchdog
    {
        Watchdog (int seconds, const char* what)
            : thread ([this, seconds, what] {
                      std::unique_lock<std::mutex> lock (mutex);

                      // The predicate makes an early or spurious wake-up harmless: the wait ends
                      // with false only if the time has passed and the flag is still unset.
                      if (! condition.wait_for (lock, std::chrono::seconds (seconds), [this] { return finished; }))
                      {
                          fprintf (stderr, "blocked for good: %s\n", what);
                          // Leaves without running destructors or exit handlers, which could
                          // themselves wait for the blocked thread.
                          std::_Exit (1);
                      } })
        {
        }

        // Sets the flag under the lock, so the thread cannot miss it between checking the
        // predicate and going to sleep. The lock is released before the join because the thread
        // needs the mutex to return from its wait.
        ~Watchdog()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                finished = true;
            }

            condition.notify_one();
            thread.join();
        }

        std::mutex mutex;
        std::condition_variable condition;
        bool finished = false;
        // Must stay the last member: members are constructed in the order of declaration, and the
        // thread uses the mutex, the condition and the flag as soon as it starts.
        std::thread thread;
    };

    /** A juce::Timer on the message thread that records the longest wait between its calls. */
    struct TurnRecorder : private juce::Timer
    {
        explicit TurnRecorder (std::function<void()> onTick)
            : tick (std::move (onTick))
        {
            startTimer (10);
        }

        ~TurnRecorder() override { stopTimer(); }

        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();

            // Zero means that there has been no call yet, so the time from construction to the
            // first call is not counted as a wait.
            if (last > 0)
                longestWaitMs = std::max (longestWaitMs, now - last);

            last = now;
            peakKilobytes = std::max (peakKilobytes, residentKilobytes());

            // Runs after the time was taken, so a slow callback lengthens the next measured wait.
            if (tick)
                tick();
        }

        std::function<void()> tick;
        double last = 0, longestWaitMs = 0;
        int64_t peakKilobytes = 0;
    };

    // One byte more than the largest length that a receiver is expected to accept, so it probes
    // the exact edge.
    constexpr uint32_t boundPlusOne = 65536 + 1;
} // namespace

//==============================================================================
TEST (HostilePeers, OversizedFrameHeadersCloseTheConnectionBeforeAnythingIsAllocated)
{
    struct Case
    {
        const char* what;
        uint32_t declaredLength;
    };

    // The two cases lean on different checks. A 2 GB buffer would show in resident memory, but
    // 65537 bytes are only about 64 KB, so there the closed connection is what tells.
    const Case cases[] = {
        { "2 GB", 0x7fffffffu },
        { "the bound plus one", boundPlusOne },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        {
            // Against the relay, in the process that hosts it.
            RecordingListener hostListener, memberListener;
            // The host comes first, so that it gets the port and with it the relay. The listeners
            // are declared before the links and therefore outlive them.
            auto host = makeLink ("2", &hostListener);
            auto member = makeLink ("2", &memberListener);
            // The host's own link is one of the relay's connections, so host and member together
            // make two.
            ASSERT_TRUE (waitForConnections (*host, 2));

            const auto before = residentKilobytes();

            RawClient raw;
            ASSERT_TRUE (raw.connect());
            ASSERT_TRUE (raw.send (header (c.declaredLength)));
            // These few bytes follow the header without coming near the declared length, so the
            // frame can never complete.
            ASSERT_TRUE (raw.send (payload ("2", text ("the start of a frame that never ends"))));

            const bool closedByRelay = waitForPeerClose (raw.socket, 3000);

            // A reader that waits for the declared bytes gets an end of stream instead.
            ::shutdown (raw.socket.getRawSocketHandle(), SHUT_WR);
            // Pumping goes on after the shutdown, so an allocation made late, when the reader sees
            // the end of the stream, still falls within the measured time.
            const auto peak = peakResidentKilobytesWhilePumping (1500);

            RecordProperty ("relayResidentGrowthKB_" + std::to_string (c.declaredLength), (int) (peak - before));
            EXPECT_TRUE (closedByRelay) << "the relay kept a connection that declared " << c.declaredLength << " bytes";
            // Both figures are in kilobytes, so the limit is 100 MB: wide enough for ordinary
            // noise, far below the 2 GB declared.
            EXPECT_LT (peak - before, 100 * 1024) << "resident memory grew by " << (peak - before) / 1024 << " MB";
            EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return host->getServer()->getNumConnections() == 2; },
                                                 5000))
                << "the closed connection stayed in the relay's list";
            EXPECT_TRUE (trafficFlows (*member, hostListener, "2", "member to host"));
            EXPECT_TRUE (trafficFlows (*host, memberListener, "2", "host to member"));
        }

        {
            // Against a link that is not the relay's host: a stand-in relay sends the header.
            juce::StreamingSocket standIn;
            // Takes the port before any link exists, so the links below connect here instead of
            // hosting a relay. The block above has to end first, since its host holds the same
            // port.
            ASSERT_TRUE (standIn.createListener (InterPluginCommunication::port, "127.0.0.1"));

            RecordingListener attackedListener, otherListener;
            auto attacked = makeLink ("2", &attackedListener);
            // Each connection is accepted before the next link is made, which ties every accepted
            // socket to a known link.
            std::unique_ptr<juce::StreamingSocket> toAttacked (standIn.waitForNextConnection());
            auto other = makeLink ("2", &otherListener);
            std::unique_ptr<juce::StreamingSocket> toOther (standIn.waitForNextConnection());
            ASSERT_NE (toAttacked, nullptr);
            ASSERT_NE (toOther, nullptr);
            // Confirms the setup: a link that hosted its own relay would make this a repeat of the
            // first block.
            ASSERT_EQ (attacked->getServer(), nullptr);

            const auto before = residentKilobytes();
            const auto evil = header (c.declaredLength);
            ASSERT_EQ (toAttacked->write (evil.getData(), (int) evil.getSize()), (int) evil.getSize());

            const bool closedByLink = waitForPeerClose (*toAttacked, 3000);
            ::shutdown (toAttacked->getRawSocketHandle(), SHUT_WR);
            const auto peak = peakResidentKilobytesWhilePumping (1500);

            RecordProperty ("linkResidentGrowthKB_" + std::to_string (c.declaredLength), (int) (peak - before));
            EXPECT_TRUE (closedByLink) << "the link kept reading a frame that declared " << c.declaredLength << " bytes";
            EXPECT_LT (peak - before, 100 * 1024) << "resident memory grew by " << (peak - before) / 1024 << " MB";
            EXPECT_TRUE (attackedListener.received.empty());

            // The other link, on its own connection, still reads well-formed frames.
            const auto good = frame (payload ("2", text ("still fine")));
            ASSERT_EQ (toOther->write (good.getData(), (int) good.getSize()), (int) good.getSize());
            EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return otherListener.received.size() == 1; },
                                                 waitTimeoutMs));
        }
    }
}

// Four threads flood the relay with malformed and random frames while this thread pumps messages.
// A timer sends ticks through the host and measures how long the message thread keeps it waiting,
// so one run shows responsiveness, memory use and delivery together.
TEST (HostilePeers, GarbageFromSeveralClientsLeavesTheMessageThreadItsTurnAndTrafficFlowing)
{
    RecordingListener hostListener, memberListener;
    auto host = makeLink ("2", &hostListener);
    auto member = makeLink ("2", &memberListener);
    ASSERT_TRUE (waitForConnections (*host, 2));

    // Counts only the test's own ticks: the attackers also send random messages to group 2, and
    // these may reach the same listener. The size check keeps memcmp from reading past a short
    // message.
    const auto countTicks = [&] {
        int n = 0;

        for (auto& m : memberListener.received)
            if (m.getSize() >= 5 && std::memcmp (m.getData(), "tick ", 5) == 0)
                ++n;

        return n;
    };

    int ticksSent = 0;
    TurnRecorder turns ([&] {
                            // The counter counts timer calls, not messages. Every fifth call
                            // sends, so the first message is "tick 5" and, with the timer on
                            // schedule, about twenty go out per second.
                            if (++ticksSent % 5 == 0)
                                host->sendToGroup (text (("tick " + juce::String (ticksSent)).toRawUTF8()), "2"); });

    const auto before = residentKilobytes();
    std::atomic<bool> stop { false };
    std::atomic<int> framesSent { 0 };
    std::vector<std::thread> attackers;

    for (int client = 0; client < 4; ++client)
        attackers.emplace_back ([&, client] {
                                    // A fixed seed per client, 1234 to 1237, gives each thread its
                                    // own repeatable sequence.
                                    juce::Random random (1234 + client);
                                    int connections = 0;

                                    // The counter also rises when connecting fails, so a relay
                                    // that refuses everybody cannot keep a thread here forever.
                                    // With 200 frames per connection, each thread sends at most a
                                    // million.
                                    while (! stop && connections++ < 5000)
                                    {
                                        juce::StreamingSocket socket;

                                        if (! socket.connect ("127.0.0.1", InterPluginCommunication::port, 1000))
                                            continue;

                                        for (int i = 0; i < 200 && ! stop; ++i)
                                        {
                                            juce::MemoryOutputStream out;
                                            // Splits the frames by tenths: four are framed noise,
                                            // two are valid frames for the group with a random
                                            // message, two carry a random declared length, and two
                                            // have no deliberate header at all.
                                            const auto kind = random.nextInt (10);
                                            const auto length = (uint32_t) random.nextInt (200);

                                            if (kind < 4)
                                            {
                                                // Well framed, random contents.
                                                out.write (header (length).getData(), 8);
                                                for (uint32_t b = 0; b < length; ++b)
                                                    out.writeByte ((char) random.nextInt (256));
                                            }
                                            else if (kind < 6)
                                            {
                                                // Well framed for group 2, random inner message.
                                                juce::MemoryBlock inner (length % 16);
                                                random.fillBitsRandomly (inner.getData(), inner.getSize());
                                                out.write (frame (payload ("2", inner)).getData(), frame (payload ("2", inner)).getSize());
                                            }
                                            else if (kind < 8)
                                            {
                                                // The right magic with any length, then a few bytes.
                                                out.write (header ((uint32_t) random.nextInt64()).getData(), 8);
                                                out.writeInt (random.nextInt());
                                            }
                                            else
                                            {
                                                for (int b = 0; b < 12; ++b)
                                                    out.writeByte ((char) random.nextInt (256));
                                            }

                                            // The relay closes such connections at once: no SIGPIPE for the test.
                                            if (::send (socket.getRawSocketHandle(), out.getData(), out.getDataSize(), MSG_NOSIGNAL) != (ssize_t) out.getDataSize())
                                                break;

                                            ++framesSent;
                                        }
                                    } });

    TestHelpers::pumpMessages (3000);
    // Taken before the attackers are told to stop, so ticks that arrive once the load is gone
    // cannot pass for traffic during the attack.
    const auto ticksDuringAttack = countTicks();
    stop = true;

    for (auto& a : attackers)
        a.join();

    // The joins above kept this thread from pumping. Running the timer again here means that this
    // gap, too, is part of the longest wait read next.
    TestHelpers::pumpMessages (300);
    const auto longestWaitDuringAttack = turns.longestWaitMs;
    const auto peak = std::max (turns.peakKilobytes, peakResidentKilobytesWhilePumping (200));

    RecordProperty ("framesSent", framesSent.load());
    RecordProperty ("longestTimerWaitMs", (int) longestWaitDuringAttack);
    RecordProperty ("residentGrowthKB", (int) (peak - before));

    // Guards the other checks, which would pass trivially if the attackers had hardly sent
    // anything.
    EXPECT_GT (framesSent.load(), 1000) << "the attack did not get going";
    EXPECT_LT (longestWaitDuringAttack, 1000.0) << "a timer on the message thread waited that long (ms)";
    EXPECT_LT (peak - before, 500 * 1024) << "resident memory grew by " << (peak - before) / 1024 << " MB";
    EXPECT_GT (ticksDuringAttack, 0) << "no group traffic got through during the attack";
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return countTicks() > ticksDuringAttack; },
                                         waitTimeoutMs))
        << "no group traffic after the attack";
    EXPECT_TRUE (trafficFlows (*member, hostListener, "2", "member to host after the attack"));
}

// Compares the relay's list and the process's descriptors with a baseline, first with two odd
// clients still connected, then after they have left. Both ends of every connection live in this
// process, so each open client accounts for two descriptors.
TEST (HostilePeers, AbandonedConnectionsLeaveNoDescriptorAndNoEntryBehind)
{
    RecordingListener hostListener, memberListener;
    auto host = makeLink ("2", &hostListener);
    auto member = makeLink ("2", &memberListener);
    ASSERT_TRUE (waitForConnections (*host, 2));
    TestHelpers::pumpMessages (100);

    const auto descriptorsBefore = countOpenDescriptors();

    // Two that stay: one quiet, one in the middle of a frame.
    RawClient quiet, midFrame;
    ASSERT_TRUE (quiet.connect());
    ASSERT_TRUE (midFrame.connect());
    // Declares 40 bytes and sends none, which leaves the relay waiting inside a frame until the
    // socket is closed.
    ASSERT_TRUE (midFrame.send (header (40)));

    constexpr int numAbandoned = 300;

    for (int i = 0; i < numAbandoned; ++i)
    {
        juce::StreamingSocket socket;
        ASSERT_TRUE (socket.connect ("127.0.0.1", InterPluginCommunication::port, 2000)) << i;

        juce::MemoryBlock data;

        // A hundred connections of each kind: a complete frame with the wrong magic, a frame that
        // ends early, and one that closes without sending a byte.
        switch (i % 3)
        {
            case 0:
                data = frame (payload ("2", text ("foreign")), 0x12345678);
                break;
            case 1:
                data = frame (payload ("2", text ("cut short in the middle")));
                // Fourteen bytes are less than the text alone, so the connection closes in the
                // middle of the frame.
                data.setSize (14);
                break;
            default:
                break;
        }

        if (! data.isEmpty())
        {
            ASSERT_EQ (socket.write (data.getData(), (int) data.getSize()), (int) data.getSize());
        }

        if (i % 10 == 0)
            TestHelpers::pumpMessages (1);
    }

    // Host, member and the two that stay make four entries; the two clients add two descriptors
    // each, hence plus four. Both must hold in the same check, so an entry removed without closing
    // its socket does not pass, nor the reverse.
    const bool settled = TestHelpers::pumpUntil ([&] { return host->getServer()->getNumConnections() == 4 && countOpenDescriptors() == descriptorsBefore + 4; },
                                                 10000);
    EXPECT_TRUE (settled) << "relay's list: " << host->getServer()->getNumConnections() << " (4 live), descriptors: "
                          << countOpenDescriptors() << " (" << descriptorsBefore + 4 << " expected)";

    quiet.socket.close();
    midFrame.socket.close();

    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return host->getServer()->getNumConnections() == 2 && countOpenDescriptors() == descriptorsBefore; },
                                         10000))
        << "relay's list: " << host->getServer()->getNumConnections() << ", descriptors: " << countOpenDescriptors()
        << " (" << descriptorsBefore << " before)";

    EXPECT_TRUE (trafficFlows (*member, hostListener, "2", "member to host"));
    EXPECT_TRUE (trafficFlows (*host, memberListener, "2", "host to member"));
}

// Lowers the descriptor limit until the relay cannot accept any more, measures the processor time
// the process uses in that state, then lifts the limit and checks that both old clutter and new
// members are handled.
TEST (HostilePeers, TheAcceptLoopBacksOffWhenDescriptorsRunOut)
{
    RecordingListener hostListener, memberListener;
    auto host = makeLink ("2", &hostListener);
    auto member = makeLink ("2", &memberListener);
    ASSERT_TRUE (waitForConnections (*host, 2));

    rlimit original {};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &original), 0);

    double cpuSeconds = 0;
    int clientsConnected = 0;

    {
        std::vector<std::unique_ptr<juce::StreamingSocket>> clients;

        rlimit tight = original;
        // Only the soft limit is lowered, so it can be raised again without privileges. Sixteen
        // clients would need 32 descriptors and there is room for about a dozen, so the limit is
        // reached partway through the loop.
        tight.rlim_cur = (rlim_t) countOpenDescriptors() + 12;
        ASSERT_EQ (setrlimit (RLIMIT_NOFILE, &tight), 0);

        // Each client costs this process two descriptors while the relay accepts; once the
        // limit is reached the kernel still completes connections that the relay cannot accept.
        for (int i = 0; i < 16; ++i)
        {
            auto client = std::make_unique<juce::StreamingSocket>();

            // A client that finds no free descriptor itself fails here and is dropped, which is
            // expected; the test only needs some to get through.
            if (client->connect ("127.0.0.1", InterPluginCommunication::port, 500))
            {
                ++clientsConnected;
                clients.push_back (std::move (client));
            }
        }

        timespec start {}, end {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &start);
        // This thread sleeps and uses next to no processor time, while the clock covers all
        // threads. A loop that retried a failing accept without a pause would add close to a full
        // second.
        std::this_thread::sleep_for (std::chrono::seconds (1));
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &end);
        // The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s gives 1 - 0.8
        // = 0.2 s.
        cpuSeconds = (double) (end.tv_sec - start.tv_sec) + (double) (end.tv_nsec - start.tv_nsec) * 1e-9;

        // Restored before anything can leave the test early: an ASSERT between lowering and
        // restoring would return and leave the tight limit to later tests. The clients close only
        // after this, at the end of the block.
        setrlimit (RLIMIT_NOFILE, &original);
    }

    EXPECT_GT (clientsConnected, 0);
    EXPECT_LT (cpuSeconds, 0.5) << "the process spun while the relay could not accept";

    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return host->getServer()->getNumConnections() == 2; },
                                         10000))
        << "relay's list: " << host->getServer()->getNumConnections();

    // Clients that were still queued when the limit was lifted are accepted after it, so the
    // late member may be accepted only after them: it is sent to until it has been reached.
    RecordingListener lateListener;
    auto late = makeLink ("2", &lateListener);
    EXPECT_TRUE (waitForConnections (*host, 3)) << "the relay accepts nobody after running out of descriptors";

    bool reached = false;

    // At most 100 rounds of 300 ms, so about 30 seconds before giving up.
    for (int attempt = 0; attempt < 100 && ! reached; ++attempt)
    {
        member->sendToGroup (text ("to the late member"), "2");
        reached = TestHelpers::pumpUntil ([&] { return ! lateListener.received.empty(); },
                                          300);
    }

    EXPECT_TRUE (reached) << "the late member was never reached";
}

// The sends run on the test's own thread, so no pumping time-out could end one that blocks. Only
// the watchdog can, and being declared first it also covers the destructors of everything below
// it.
TEST (HostilePeers, APeerThatNeverReadsHoldsALinksSendsOnlyForTheTimeOut)
{
    Watchdog watchdog (120, "a link's send to a relay that never reads");

    juce::StreamingSocket standIn;
    ASSERT_TRUE (standIn.createListener (InterPluginCommunication::port, "127.0.0.1"));

    auto link = makeLink ("2", nullptr);
    std::unique_ptr<juce::StreamingSocket> frozen (standIn.waitForNextConnection());
    ASSERT_NE (frozen, nullptr);

    // Far more than the two socket buffers between the link and the frozen peer hold.
    juce::MemoryBlock large (60000, true);
    double longestMs = 0, totalMs = 0;

    for (int i = 0; i < 60; ++i)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        link->sendToGroup (large, "2");
        const auto took = juce::Time::getMillisecondCounterHiRes() - start;
        longestMs = std::max (longestMs, took);
        totalMs += took;
    }

    EXPECT_LT (longestMs, 5000.0) << "one send waited that long (ms) for a peer that never reads";
    // Checks the sum because a wait repeated on every send could stay under the limit for a single
    // one: at 2 s each, six sends already exceed 10 s.
    EXPECT_LT (totalMs, 10000.0) << "after a timed-out write the link must stop writing, not wait again";
}

// A client connects and never reads while 3 MB pass through the relay. The host must still receive
// every payload, and the relay must drop the silent client instead of waiting for it again and
// again.
TEST (HostilePeers, APeerThatNeverReadsIsDroppedByTheRelay)
{
    Watchdog watchdog (120, "the relay's write to a peer that never reads");

    RecordingListener hostListener;
    auto host = makeLink ("2", &hostListener);
    auto sender = makeLink ("2", nullptr);

    RawClient frozen;
    ASSERT_TRUE (frozen.connect());
    // Host, sender and the frozen client. Waiting for all three ensures that the relay already has
    // the frozen one when the payloads start.
    ASSERT_TRUE (waitForConnections (*host, 3));

    juce::MemoryBlock large (30000, true);
    large.copyFrom ("x", 0, 1);
    constexpr int numPayloads = 100;

    // Sending from its own thread keeps this one free to pump, which the host needs to receive
    // while a send may be held up.
    std::thread senderThread ([&] {
                                  for (int i = 0; i < numPayloads; ++i)
                                      sender->sendToGroup (large, "2"); });

    const bool allArrived = TestHelpers::pumpUntil ([&] { return hostListener.received.size() == (size_t) numPayloads; },
                                                    60000);
    // Joined before any check that could return, since destroying a thread that is still joinable
    // ends the process.
    senderThread.join();

    EXPECT_TRUE (allArrived) << hostListener.received.size() << " of " << numPayloads;
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return host->getServer()->getNumConnections() == 2; },
                                         10000))
        << "the relay kept a peer whose writes time out";
    // This reads at last: it first drains what was buffered for the client and then finds the end
    // of the stream.
    EXPECT_TRUE (waitForPeerClose (frozen.socket, 5000)) << "the relay did not close the frozen peer's connection";
}

//==============================================================================
TEST (HostilePeers, ALinkDestroyedWhileItsMessagesAreDeliveredCallsNobodyAfterwards)
{
    struct CheckingListener : public InterPluginCommunication::Listener
    {
        void messageReceived (const juce::MemoryBlock&) override
        {
            // The flag is set only after the link's destructor has returned, so a call that sees
            // it set came too late.
            if (gone)
                ++callsAfterDestruction;

            ++calls;
            // Slows delivery on purpose: 2000 messages take at least 0.4 s, so many are still
            // waiting when the link is destroyed.
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        // Atomic because the flag and the counters are shared between threads: in even rounds a
        // separate thread sets the flag while this one polls it.
        std::atomic<bool> gone { false };
        std::atomic<int> calls { 0 }, callsAfterDestruction { 0 };
    };

    auto host = makeLink ("5", nullptr);

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        // Ten of the twenty rounds destroy the link on the message thread, the other ten from a
        // separate thread.
        const bool onMessageThread = round % 2 == 1;

        CheckingListener listener;
        auto link = makeLink ("5", &listener);
        ASSERT_TRUE (waitForConnections (*host, 2));

        std::thread sender ([&] {
                                for (int i = 0; i < 2000; ++i)
                                    host->sendToGroup (text ("flood"), "5"); });

        // Makes sure that delivery is well under way, so the destruction falls in the middle of
        // the flood and not before it.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return listener.calls > 20; },
                                             waitTimeoutMs));

        if (onMessageThread)
        {
            // The read thread may be waiting for room in a full queue.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            link.reset();
            listener.gone = true;
        }
        else
        {
            std::thread destroyer ([&] {
                                       link.reset();
                                       listener.gone = true; });

            // This thread keeps pumping meanwhile, so a destructor that needs the message thread
            // to finish something is not left stuck.
            EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return listener.gone.load(); },
                                                 waitTimeoutMs))
                << "the destruction waited for good";
            destroyer.join();
        }

        sender.join();
        // Gives callbacks still queued a chance to run while the listener exists, so a late one is
        // counted rather than missed.
        TestHelpers::pumpMessages (50);
        EXPECT_EQ (listener.callsAfterDestruction.load(), 0);
        // Waits until only the host's own connection is left. Otherwise the next round could count
        // the old link as its second connection and start too soon.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return host->getServer()->getNumConnections() == 1; },
                                             waitTimeoutMs));
    }
}
