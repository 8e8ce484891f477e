#include "SyncTestHelpers.h"

#include "helpers/ParameterHelpers.h"

#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace SyncTestHelpers;
using TestHelpers::rawValue;
using TestHelpers::setParameter;

namespace
{
    /** The peer process, spawned without forking this multi-threaded process: a forked child
        that allocates before its exec can hang for good under ThreadSanitizer. The caller keeps
        pumping messages, since the relay that serves the peer runs on this process's message
        thread. A peer still running when this goes is killed. */
    struct PeerProcess
    {
        explicit PeerProcess (const char* mode)
        {
            int fds[2];

            if (pipe (fds) != 0)
                return;

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose (&actions, fds[0]);
            posix_spawn_file_actions_addclose (&actions, fds[1]);

            std::string path (DUPLEXA_SYNC_PEER_PATH), modeArgument (mode);
            char* argv[] = { path.data(), modeArgument.data(), nullptr };
            started = posix_spawn (&pid, path.c_str(), &actions, nullptr, argv, environ) == 0;

            posix_spawn_file_actions_destroy (&actions);
            close (fds[1]);
            outputFd = fds[0];
            fcntl (outputFd, F_SETFL, O_NONBLOCK);
        }

        ~PeerProcess()
        {
            if (started && ! hasEnded())
            {
                ::kill (pid, SIGKILL);
                waitpid (pid, nullptr, 0);
            }

            if (outputFd >= 0)
                close (outputFd);
        }

        bool hasEnded()
        {
            int status = 0;

            if (started && ! ended && waitpid (pid, &status, WNOHANG) == pid)
            {
                ended = true;
                exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            }

            return ended;
        }

        bool waitForEnd()
        {
            return TestHelpers::pumpUntil ([this] { return hasEnded(); }, 60000);
        }

        juce::String readOutput()
        {
            char buffer[256];
            ssize_t n;

            while ((n = read (outputFd, buffer, sizeof (buffer))) > 0)
                output.append (buffer, (size_t) n);

            return output.toString();
        }

        pid_t pid = -1;
        bool started = false, ended = false;
        int exitCode = -1;
        int outputFd = -1;
        juce::MemoryBlock output;
    };
} // namespace

TEST (TwoProcesses, LinksInDifferentProcessesShareOneRelay)
{
    RecordingListener listener;
    InterPluginCommunication host;
    host.setGroup ("3");
    host.addListener (&listener);
    ASSERT_NE (host.getServer(), nullptr);

    PeerProcess peer ("link");
    ASSERT_TRUE (peer.started);

    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! listener.received.empty(); }, 60000))
        << "nothing arrived from the other process";
    EXPECT_EQ (listener.received[0].toString(), "hello from the child");
    EXPECT_EQ (host.getServer()->getNumConnections(), 2) << "the other process must have joined this relay, not hosted its own";

    host.sendToGroup (text ("hello from the parent"), "3");

    ASSERT_TRUE (peer.waitForEnd()) << "the other process did not finish";
    EXPECT_EQ (peer.exitCode, 0) << "the other process did not receive the reply";
    EXPECT_EQ (peer.readOutput(), "received\n");
}

TEST (TwoProcesses, ADirectionChangeInOneProcessMovesTheOthersParameterAndMix)
{
    PluginProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setParameter (processor, ParameterIds::direction, 0.25f);
    setParameter (processor, ParameterIds::group, 2.0f);

    PeerProcess peer ("processor");
    ASSERT_TRUE (peer.started);

    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return rawValue (processor, ParameterIds::direction) == -0.5f; }, 60000))
        << "the other process's direction change did not arrive; it wrote: " << peer.readOutput();

    // Front capsule 1, back capsule 0.5: after the 480-sample ramp the mix is
    // (1 - 0.5) * 1.5 + (-0.5) * 0.5 = 0.5 (it was 1.25 at direction 0.25).
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 2; ++block)
    {
        buffer.clear();
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, 512);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.5f, 512);
        processor.processBlock (buffer, midi);
    }

    EXPECT_FLOAT_EQ (buffer.getSample (0, 511), 0.5f) << "the mix did not follow the received direction";

    setParameter (processor, ParameterIds::direction, 1.0f);

    ASSERT_TRUE (peer.waitForEnd()) << "the other process did not finish";
    EXPECT_EQ (peer.exitCode, 0) << "the other process did not take over this process's change";
    EXPECT_EQ (peer.readOutput(), "joined\nfollowed\n");
}

// The process hosting the relay stops (a frozen DAW) while an instance of this process, in a
// group, gets automation on its audio thread: its socket to the relay fills up and the link's
// write blocks its message thread, but the audio thread never waits for either. The stop ends
// soon after the message thread has been seen blocked, well within the link's send time-out, so
// that the link goes on afterwards and everything the instance still has to say arrives.
TEST (TwoProcesses, AStoppedRelayHostNeverHoldsUpTheAudioThreadAndTheValuesArriveInOrderAfterwards)
{
    PeerProcess relay ("relay");
    ASSERT_TRUE (relay.started);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return relay.readOutput().startsWith ("1"); }, 60000))
        << "the other process did not host the relay";

    PluginProcessor member;
    member.prepareToPlay (48000.0, 512);
    setParameter (member, ParameterIds::group, 2.0f);
    ASSERT_EQ (member.getGroupLink()->getServer(), nullptr) << "the instance hosted a relay of its own";

    RecordingListener listener;
    InterPluginCommunication receiver;
    receiver.setGroup ("2");
    receiver.addListener (&listener);

    // Traffic flows through the other process's relay.
    setParameter (member, ParameterIds::direction, -1.0f);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! listener.received.empty(); }, 60000));
    TestHelpers::pumpMessages (100);
    listener.received.clear();

    ASSERT_EQ (::kill (relay.pid, SIGSTOP), 0);

    auto* direction = member.parameters.getParameter (ParameterIds::direction);
    constexpr int changesPerBlock = 16;
    std::atomic<bool> audioRunning { true };
    std::atomic<int> lastChange { 0 };
    std::atomic<double> longestBlockMs { 0.0 };

    // Change n sets the normalised direction n / 1e6: every value is new and larger than the last.
    std::thread audioThread ([&] {
                                 juce::AudioBuffer<float> buffer (2, 512);
                                 juce::MidiBuffer midi;

                                 for (int n = 1; audioRunning.load();)
                                 {
                                     const auto start = juce::Time::getMillisecondCounterHiRes();

                                     for (int i = 0; i < changesPerBlock; ++i, ++n)
                                     {
                                         direction->setValueNotifyingHost ((float) n * 1.0e-6f);
                                         lastChange = n;
                                     }

                                     buffer.clear();
                                     member.processBlock (buffer, midi);

                                     const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

                                     if (elapsed > longestBlockMs.load())
                                         longestBlockMs = elapsed;

                                     std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                 } });

    // A watcher resumes the relay's host once this message thread has been held for 400 ms
    // (or after 8 s if it never is).
    std::atomic<double> heartbeat { juce::Time::getMillisecondCounterHiRes() };
    std::atomic<bool> resumed { false };
    std::atomic<bool> messageThreadWasHeld { false };
    std::thread watcher ([&] {
                             const auto end = juce::Time::getMillisecondCounterHiRes() + 8000.0;

                             while (juce::Time::getMillisecondCounterHiRes() < end)
                             {
                                 if (juce::Time::getMillisecondCounterHiRes() - heartbeat.load() > 400.0)
                                 {
                                     messageThreadWasHeld = true;
                                     break;
                                 }

                                 std::this_thread::sleep_for (std::chrono::milliseconds (5));
                             }

                             ::kill (relay.pid, SIGCONT);
                             resumed = true; });

    while (! resumed.load())
    {
        TestHelpers::pumpMessages (1);
        heartbeat = juce::Time::getMillisecondCounterHiRes();
    }

    watcher.join();
    TestHelpers::pumpMessages (300);
    audioRunning = false;
    audioThread.join();

    EXPECT_LT (longestBlockMs.load(), 250.0) << "a block with its automation waited on the stopped process";

    const auto last = direction->convertFrom0to1 ((float) lastChange.load() * 1.0e-6f);
    // The direction of a direction message, or nothing.
    const auto directionIn = [] (const juce::MemoryBlock& m) -> std::optional<float> {
        juce::MemoryInputStream in (m, false);

        if (m.getSize() != 6 || in.readShort() != 0)
            return std::nullopt;

        return in.readFloat();
    };

    const auto lastDirection = [&] {
        for (auto m = listener.received.rbegin(); m != listener.received.rend(); ++m)
            if (const auto value = directionIn (*m))
                return *value;

        return -2.0f;
    };

    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return lastDirection() == last; }, 60000))
        << "the last value did not arrive last; it arrived as " << lastDirection() << " of " << last
        << (messageThreadWasHeld.load() ? "" : " (the message thread was never held)");

    float previous = -2.0f;
    int directions = 0;

    for (auto& m : listener.received)
    {
        if (const auto value = directionIn (m))
        {
            EXPECT_GE (*value, previous) << "direction " << directions << " arrived out of order";
            previous = *value;
            ++directions;
        }
    }

    EXPECT_GT (directions, 0);
}
