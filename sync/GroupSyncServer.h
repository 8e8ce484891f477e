#pragma once

#include "ServerConnection.h"

/** The relay: forwards every payload unchanged to every connection but its sender. Hosted by
    the group link of the first instance on the machine; listens on 127.0.0.1 only. */
class GroupSyncServer : public juce::InterprocessConnectionServer,
                        public ServerConnection::Listener
{
public:
    GroupSyncServer() = default;

    /** Stops accepting first, then deletes the connections, last accepted first. */
    ~GroupSyncServer() override;

    /** Gives every socket that the listener accepts from now on a send time-out of
        sendTimeoutMs, so that a peer that stops reading cannot block the relay (the message
        thread) for good once its socket buffers are full. Call after beginWaitingForSocket. */
    void limitSendTimeOfAcceptedSockets();

    /** Accept thread: a new connection, appended under connectionsLock. */
    juce::InterprocessConnection* createConnectionObject() override;

    /** Message thread: the relay. */
    void messageReceivedFromConnection (const juce::MemoryBlock& message, ServerConnection* sender) override;

    /** The largest payload that is relayed. The framework's reader takes whatever length a
        frame header declares (up to 2 GB) and delivers a frame cut short zero-padded to that
        length; relaying it would make every instance on the machine allocate it again. The
        plug-in's own payloads are a few bytes long. */
    static constexpr size_t maxRelayedPayloadSize = 65536;

    static constexpr int sendTimeoutMs = 1000;

    int getNumConnections() const;

private:
    juce::OwnedArray<ServerConnection> connections;
    juce::CriticalSection connectionsLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GroupSyncServer)
};
