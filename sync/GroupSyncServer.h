#pragma once

#include <juce_events/juce_events.h>

class ServerConnection;

/** One accepted client of the relay server. */
class ServerConnection : public juce::InterprocessConnection
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void messageReceivedFromConnection (const juce::MemoryBlock& message, ServerConnection* sender) = 0;
    };

    explicit ServerConnection (Listener* owner);
    ~ServerConnection() override;

    //==============================================================================
    void connectionMade() override {}
    void connectionLost() override {}
    void messageReceived (const juce::MemoryBlock& message) override;

private:
    Listener* listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServerConnection)
};

/** The relay: forwards every payload unchanged to every connection but its sender. Hosted by
    the group link of the first instance on the machine; listens on 127.0.0.1 only. */
class GroupSyncServer : public juce::InterprocessConnectionServer,
                        public ServerConnection::Listener
{
public:
    GroupSyncServer() = default;
    ~GroupSyncServer() override;

    /** Accept thread: a new connection, appended under connectionsLock. */
    juce::InterprocessConnection* createConnectionObject() override;

    /** Message thread: the relay. */
    void messageReceivedFromConnection (const juce::MemoryBlock& message, ServerConnection* sender) override;

private:
    juce::OwnedArray<ServerConnection> connections;
    juce::CriticalSection connectionsLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GroupSyncServer)
};
