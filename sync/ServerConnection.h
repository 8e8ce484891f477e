#pragma once

#include "FramedConnection.h"

#include <condition_variable>
#include <deque>

/** One accepted client of the relay server, with the same framing as the group links.

    Frames from the client arrive on the connection's read thread. Frames to the client are
    queued and written by a write thread of its own. A relay into a full queue waits while the
    client keeps reading, so that a fast sender is slowed down to what its receivers take, as
    TCP would; a client that stops reading is dropped when a write to it times out, after
    relaySendTimeoutMs. That is shorter than the links' own send time-out, so a client that
    stops reading never holds a sender's relay long enough for the sender's writes to time out. */
class ServerConnection : public FramedConnection
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A payload of at most maxPayloadSize bytes; the sender's read thread. */
        virtual void messageReceivedFromConnection (const juce::MemoryBlock& message, ServerConnection* sender) = 0;

        /** The stream ended, was not ours, or a write to it failed; the connection's read or
            write thread. May come twice. */
        virtual void connectionClosed (ServerConnection* connection) = 0;
    };

    /** What may wait to be written to one client. */
    static constexpr size_t maxQueuedBytes = 1 << 20;

    static constexpr int relaySendTimeoutMs = 500;

    /** The listener is not owned; it is the server that owns this connection. */
    explicit ServerConnection (Listener* owner);
    ~ServerConnection() override;

    /** Starts reading from the accepted socket, then the write thread; false when a thread
        could not be started. */
    bool start (std::unique_ptr<juce::StreamingSocket> acceptedSocket);

    /** Queues the payload, unchanged, for the write thread. While the queue is full, waits
        for the write thread to make room, for at most twice relaySendTimeoutMs. False when no
        room came or the client is no longer written to. Any thread. */
    bool relay (const juce::MemoryBlock& message);

    /** Stops the write thread and waits for it; what is queued is dropped. */
    void stopWriting();

    /** True once both threads have returned from their last callback. */
    bool hasFinished() const noexcept { return hasFinishedReading() && writerFinished.load(); }

private:
    void frameReceived (juce::MemoryBlock&& message) override;
    void connectionLost() override;
    void runWriter();
    void signalWriterToStop();

    Listener* listener;

    std::mutex queueMutex;
    std::condition_variable queueChanged, roomAvailable;
    std::deque<juce::MemoryBlock> queue;
    size_t queuedBytes = 0;
    bool writerStopping = false;

    std::thread writer;
    std::atomic<bool> writerFinished { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServerConnection)
};
