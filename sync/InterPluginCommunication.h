#pragma once

#include <juce_events/juce_events.h>

#include <memory>

class GroupSyncServer;

/** The group link of one plug-in instance: a client connection to the relay server on
    127.0.0.1:5250. The first instance that finds nothing listening hosts the relay itself and
    connects to it like every other instance.

    Payload on the wire: the sender's group name as UTF-8 with a zero byte, a 32-bit sender
    field (always 0), then the inner message, which the link does not interpret. Incoming
    payloads of other groups are dropped; the rest reach the listeners on the message thread. */
class InterPluginCommunication : public juce::InterprocessConnection
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** One inner message of the link's own group; message thread. */
        virtual void messageReceived (const juce::MemoryBlock& message) { juce::ignoreUnused (message); }
    };

    static constexpr const char* host = "127.0.0.1";
    static constexpr int port = 5250;
    static constexpr int timeoutMs = 4000;

    /** Connects to the relay, or hosts it and connects; writes 1 or 0 to standard output after
        hosting. */
    InterPluginCommunication();
    ~InterPluginCommunication() override;

    /** A null listener or one already present is ignored. Message thread. */
    void addListener (Listener* listener);

    /** The group whose payloads reach the listeners. Any thread. */
    void setGroup (juce::String newGroup);

    /** Sends the inner message under the given group name; failures are silent. Any thread. */
    void sendToGroup (juce::MemoryBlock innerMessage, juce::String groupName);

    /** The relay server when this link hosts it, else null. */
    const GroupSyncServer* getServer() const noexcept { return server.get(); }

    //==============================================================================
    void connectionMade() override {}
    void connectionLost() override {}
    void messageReceived (const juce::MemoryBlock& payload) override;

private:
    juce::ListenerList<Listener> listeners;
    std::unique_ptr<GroupSyncServer> server;
    int32_t senderId = 0;
    juce::String group;
    juce::CriticalSection linkLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterPluginCommunication)
};
