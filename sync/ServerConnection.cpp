/*
 * Decouples a client's incoming frames from its outgoing ones. What the client sends goes straight
 * to the listener on the read thread, while relay() puts other clients' payloads in a byte-bounded
 * queue that runWriter() drains on its own thread. Whichever thread sees the stream fail first
 * calls signalWriterToStop(), which makes every waiting or later relay() return false, and then
 * tells the listener.
 */
#include "ServerConnection.h"

#include <chrono>

ServerConnection::ServerConnection (Listener* owner)
    : FramedConnection (relaySendTimeoutMs)
    , listener (owner)
{
}

ServerConnection::~ServerConnection()
{
    // Before anything else goes: no callback may reach a half-destroyed connection.
    disconnect();
    stopWriting();
}

bool ServerConnection::start (std::unique_ptr<juce::StreamingSocket> acceptedSocket)
{
    // The socket first: the write thread may find frames queued as soon as it runs.
    writerFinished = false;

    if (! initialiseWithSocket (std::move (acceptedSocket)))
    {
        // hasFinished() needs this flag, so without resetting it a connection that never got a
        // writer would stay in the server's dropped list.
        writerFinished = true;
        return false;
    }

    try
    {
        writer = std::thread ([this] { runWriter(); });
    }
    catch (const std::system_error&)
    {
        writerFinished = true;
        signalWriterToStop();
        shutdownSocket();
        return false;
    }

    return true;
}

bool ServerConnection::relay (const juce::MemoryBlock& message)
{
    {
        std::unique_lock<std::mutex> lock (queueMutex);
        // An empty queue takes a payload of any size. Otherwise the sum must fit: with 1,000,000
        // bytes queued, 48,576 more just fit in 1,048,576, while 48,577 wait for up to 1000 ms.
        const bool room = roomAvailable.wait_for (lock, std::chrono::milliseconds (2 * relaySendTimeoutMs), [&] { return writerStopping || queue.empty() || queuedBytes + message.getSize() <= maxQueuedBytes; });

        if (writerStopping || ! room)
            return false;

        queue.push_back (message);
        queuedBytes += message.getSize();
    }

    queueChanged.notify_one();
    return true;
}

void ServerConnection::signalWriterToStop()
{
    {
        const std::lock_guard<std::mutex> lock (queueMutex);
        writerStopping = true;
        queue.clear();
        queuedBytes = 0;
    }

    queueChanged.notify_one();
    // Several senders' read threads may be waiting here, but only the one writer waits on
    // queueChanged.
    roomAvailable.notify_all();
}

void ServerConnection::stopWriting()
{
    signalWriterToStop();

    if (writer.joinable())
    {
        jassert (writer.get_id() != std::this_thread::get_id());
        writer.join();
    }
}

void ServerConnection::runWriter()
{
    for (;;)
    {
        juce::MemoryBlock message;

        {
            std::unique_lock<std::mutex> lock (queueMutex);
            queueChanged.wait (lock, [this] { return writerStopping || ! queue.empty(); });

            if (writerStopping)
                break;

            message = std::move (queue.front());
            queue.pop_front();
            queuedBytes -= message.getSize();
        }

        roomAvailable.notify_all();

        // After a failed or timed-out, possibly partial, write the client's stream is broken.
        if (! sendFrame (message))
        {
            signalWriterToStop();
            listener->connectionClosed (this);
            break;
        }
    }

    // Set after the last callback, since the server may destroy this object once both threads
    // report they have finished.
    writerFinished = true;
}

void ServerConnection::frameReceived (juce::MemoryBlock&& message)
{
    listener->messageReceivedFromConnection (message, this);
}

void ServerConnection::connectionLost()
{
    signalWriterToStop();
    listener->connectionClosed (this);
}
