#pragma once

#include "ServerConnection.h"

#include <memory>
#include <thread>
#include <vector>

/** The relay: forwards every payload unchanged to every connection but its sender. Hosted by
    the group link of the first instance on the machine; listens on 127.0.0.1 only.

    Each payload is relayed on its sender's read thread into the other connections' write
    queues, so whatever one connection sends, the message thread is not involved, and each
    sender's payloads go out in the order they came. A connection whose stream ends, is not
    ours, or fails a send leaves the list and is closed; its object is deleted by the accept
    thread. */
class GroupSyncServer : public ServerConnection::Listener
{
public:
    GroupSyncServer() = default;

    /** Stops accepting first, then deletes the connections, last accepted first. Any thread
        but the server's own. */
    ~GroupSyncServer() override;

    /** Listens on the port at the given numeric address and starts the accept thread; false
        when the port could not be bound. Call once. */
    bool beginWaitingForSocket (int portNumber, const juce::String& bindAddress);

    /** Closes the listening socket and stops the accept thread; the connections stay. */
    void stop();

    /** The sender's read thread: the relay. */
    void messageReceivedFromConnection (const juce::MemoryBlock& message, ServerConnection* sender) override;

    /** A connection's read or write thread: it leaves the list. */
    void connectionClosed (ServerConnection* connection) override;

    /** Kept for callers that know the relay's own bound; the same as every connection's. */
    static constexpr size_t maxRelayedPayloadSize = FramedConnection::maxPayloadSize;

    /** The connections that are open. */
    int getNumConnections() const;

private:
    void runAcceptLoop();
    void createConnectionObject (std::unique_ptr<juce::StreamingSocket> acceptedSocket);

    /** Takes the connection out of the list and shuts its socket; the accept thread deletes it. */
    void dropConnection (ServerConnection* connection);

    /** Accept thread: deletes the dropped connections whose threads have finished. */
    void deleteDroppedConnections();

    // Shared, because a relay in progress on another connection's read thread may still hold
    // one that has left the list. None is ever deleted on one of its own threads.
    std::vector<std::shared_ptr<ServerConnection>> connections;
    std::vector<std::shared_ptr<ServerConnection>> dropped;
    juce::CriticalSection connectionsLock;

    juce::StreamingSocket listener;
    std::thread acceptThread;
    std::atomic<bool> stopping { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GroupSyncServer)
};
