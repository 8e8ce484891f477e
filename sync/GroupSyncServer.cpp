#include "GroupSyncServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>

namespace
{
    // How long the accept thread waits for a client before it looks for work and for the end.
    constexpr int acceptPollMs = 100;

    // How long it waits after an accept fails for want of descriptors or memory: the pending
    // client stays queued, and retrying at once would only spin.
    constexpr int resourceBackOffMs = 100;
} // namespace

GroupSyncServer::~GroupSyncServer()
{
    // No connection may be added to a list that is being torn down.
    stop();

    std::vector<std::shared_ptr<ServerConnection>> closing;

    {
        const juce::ScopedLock sl (connectionsLock);
        closing.swap (connections);
        closing.insert (closing.end(), dropped.begin(), dropped.end());
        dropped.clear();
    }

    // Wake every read thread and every blocked write first, then wait for each read thread;
    // after that no relay holds a connection, and the last reference is the one here.
    for (auto& c : closing)
        c->shutdownSocket();

    for (auto& c : closing)
        c->disconnect();

    for (auto& c : closing)
        c->stopWriting();

    while (! closing.empty())
        closing.pop_back();
}

bool GroupSyncServer::beginWaitingForSocket (int portNumber, const juce::String& bindAddress)
{
    jassert (! acceptThread.joinable());

    if (! listener.createListener (portNumber, bindAddress))
        return false;

    // The accept thread polls: an accept never blocks it beyond the poll's time-out.
    const auto fd = listener.getRawSocketHandle();
    const auto flags = fcntl (fd, F_GETFL, 0);

    if (flags == -1 || fcntl (fd, F_SETFL, flags | O_NONBLOCK) == -1)
    {
        listener.close();
        return false;
    }

    try
    {
        acceptThread = std::thread ([this] { runAcceptLoop(); });
    }
    catch (const std::system_error&)
    {
        listener.close();
        return false;
    }

    return true;
}

void GroupSyncServer::stop()
{
    stopping = true;

    if (acceptThread.joinable())
        acceptThread.join();

    listener.close();
}

void GroupSyncServer::runAcceptLoop()
{
    const auto fd = listener.getRawSocketHandle();

    while (! stopping)
    {
        deleteDroppedConnections();

        pollfd p { fd, POLLIN, 0 };

        if (::poll (&p, 1, acceptPollMs) <= 0)
            continue;

        std::unique_ptr<juce::StreamingSocket> accepted (listener.waitForNextConnection());

        if (accepted != nullptr)
        {
            createConnectionObject (std::move (accepted));
            continue;
        }

        // A client that went before it was accepted, or a signal: try again at once.
        // Anything else (EMFILE, ENFILE, ENOBUFS, ENOMEM, ...) leaves the client queued.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR)
            continue;

        std::this_thread::sleep_for (std::chrono::milliseconds (resourceBackOffMs));
    }
}

void GroupSyncServer::createConnectionObject (std::unique_ptr<juce::StreamingSocket> acceptedSocket)
{
    auto connection = std::make_shared<ServerConnection> (this);

    // In the list before its read thread starts, so that its end always finds it there.
    {
        const juce::ScopedLock sl (connectionsLock);
        connections.push_back (connection);
    }

    if (! connection->start (std::move (acceptedSocket)))
        dropConnection (connection.get());
}

void GroupSyncServer::messageReceivedFromConnection (const juce::MemoryBlock& message, ServerConnection* sender)
{
    std::vector<std::shared_ptr<ServerConnection>> others;

    {
        const juce::ScopedLock sl (connectionsLock);
        others.reserve (connections.size());

        for (auto& c : connections)
            if (c.get() != sender)
                others.push_back (c);
    }

    // Outside the lock: a relay may wait for room in a client's queue.
    for (auto& c : others)
        if (! c->relay (message))
            dropConnection (c.get());
}

void GroupSyncServer::connectionClosed (ServerConnection* connection)
{
    dropConnection (connection);
}

void GroupSyncServer::dropConnection (ServerConnection* connection)
{
    {
        const juce::ScopedLock sl (connectionsLock);
        const auto it = std::find_if (connections.begin(), connections.end(), [connection] (const auto& c) { return c.get() == connection; });

        if (it == connections.end())
            return;

        dropped.push_back (std::move (*it));
        connections.erase (it);
    }

    connection->shutdownSocket();
}

void GroupSyncServer::deleteDroppedConnections()
{
    std::vector<std::shared_ptr<ServerConnection>> finished;

    {
        const juce::ScopedLock sl (connectionsLock);

        for (auto it = dropped.begin(); it != dropped.end();)
        {
            if ((*it)->hasFinished())
            {
                finished.push_back (std::move (*it));
                it = dropped.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    // Deleted here, outside the lock, unless a relay in progress still holds one; that relay
    // runs on another connection's read thread, never on the one being deleted.
}

int GroupSyncServer::getNumConnections() const
{
    const juce::ScopedLock sl (connectionsLock);
    return (int) connections.size();
}
