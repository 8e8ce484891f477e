#pragma once

#include "FramedConnection.h"

#include <juce_events/juce_events.h>

#include <memory>

class GroupSyncServer;

/** The group link of one plug-in instance: a client connection to the relay server on
    127.0.0.1:5250. The first instance that finds nothing listening hosts the relay itself and
    connects to it like every other instance.

    Payload on the wire: the sender's group name as UTF-8 with a zero byte, a 32-bit sender
    field (always 0), then the inner message, which the link does not interpret. The read
    thread drops payloads of other groups and queues the rest for the listeners, which get
    them on the message thread in the order they arrived. The queue is bounded: when it is
    full the read thread waits, and the message thread hands over a bounded batch per turn, so
    that no flood of payloads takes the message thread from everything else. */
class InterPluginCommunication : public FramedConnection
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

    /** Any thread. When it returns, no listener is being called and none will be; it waits
        for a call in progress on the message thread. */
    ~InterPluginCommunication() override;

    /** A null listener or one already present is ignored. Message thread. */
    void addListener (Listener* listener);

    /** The group whose payloads reach the listeners. Any thread. */
    void setGroup (juce::String newGroup);

    /** Sends the inner message under the given group name; failures are silent. Waits for at
        most about the send time-out (defaultSendTimeoutMs); after a write that failed or timed
        out the link sends nothing more. Any thread. */
    void sendToGroup (juce::MemoryBlock innerMessage, juce::String groupName);

    /** The relay server when this link hosts it, else null. */
    const GroupSyncServer* getServer() const noexcept { return server.get(); }

    /** How many payloads may wait for the message thread, and how many bytes in all. */
    static constexpr size_t maxQueuedMessages = 256;
    static constexpr size_t maxQueuedBytes = 1 << 20;

    /** How many payloads the message thread hands to the listeners in one turn. */
    static constexpr size_t deliveryBatchSize = 32;

private:
    class Delivery;

    void frameReceived (juce::MemoryBlock&& payload) override;
    void readerShouldStop() override;

    juce::ListenerList<Listener> listeners;
    std::unique_ptr<GroupSyncServer> server;
    int32_t senderId = 0;
    juce::String group;
    juce::CriticalSection linkLock; // guards group; never held across a write

    // Shared with the messages posted to the message thread, which may outlive the link.
    std::shared_ptr<Delivery> delivery;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterPluginCommunication)
};
