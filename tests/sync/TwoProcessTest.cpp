#include "SyncTestHelpers.h"

#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

using namespace SyncTestHelpers;

namespace
{
/** Starts the peer process; the caller keeps pumping messages, since the relay that
    serves it runs on this process's message thread. */
bool startPeer (juce::ChildProcess& peer, const char* mode)
{
    return peer.start (juce::StringArray{DUPLEXA_SYNC_PEER_PATH, mode}, juce::ChildProcess::wantStdOut);
}

bool waitForPeerToEnd (juce::ChildProcess& peer)
{
    return TestHelpers::pumpUntil ([&]
                                   { return ! peer.isRunning(); },
                                   60000);
}

void setParameter (PluginProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

float valueOf (PluginProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}
} // namespace

TEST (TwoProcesses, LinksInDifferentProcessesShareOneRelay)
{
    RecordingListener listener;
    InterPluginCommunication host;
    host.setGroup ("3");
    host.addListener (&listener);
    ASSERT_NE (host.getServer(), nullptr);

    juce::ChildProcess peer;
    ASSERT_TRUE (startPeer (peer, "link"));

    ASSERT_TRUE (TestHelpers::pumpUntil ([&]
                                         { return ! listener.received.empty(); },
                                         60000))
        << "nothing arrived from the other process";
    EXPECT_EQ (listener.received[0].toString(), "hello from the child");
    EXPECT_EQ (host.getServer()->getNumConnections(), 2) << "the other process must have joined this relay, not hosted its own";

    host.sendToGroup (text ("hello from the parent"), "3");

    ASSERT_TRUE (waitForPeerToEnd (peer)) << "the other process did not finish";
    EXPECT_EQ (peer.getExitCode(), 0u) << "the other process did not receive the reply";
    EXPECT_EQ (peer.readAllProcessOutput(), "received\n");
}

TEST (TwoProcesses, ADirectionChangeInOneProcessMovesTheOthersParameterAndMix)
{
    PluginProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setParameter (processor, ParameterIds::direction, 0.25f);
    setParameter (processor, ParameterIds::group, 2.0f);

    juce::ChildProcess peer;
    ASSERT_TRUE (startPeer (peer, "processor"));

    ASSERT_TRUE (TestHelpers::pumpUntil ([&]
                                         { return valueOf (processor, ParameterIds::direction) == -0.5f; },
                                         60000))
        << "the other process's direction change did not arrive";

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

    ASSERT_TRUE (waitForPeerToEnd (peer)) << "the other process did not finish";
    EXPECT_EQ (peer.getExitCode(), 0u) << "the other process did not take over this process's change";
    EXPECT_EQ (peer.readAllProcessOutput(), "joined\nfollowed\n");
}
