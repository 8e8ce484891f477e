#include "GroupSyncServer.h"
#include "ScopedSigPipeBlocker.h"

#if JUCE_LINUX || JUCE_BSD
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#endif

GroupSyncServer::~GroupSyncServer()
{
    // No connection may be added to a list that is being torn down.
    stop();

    // The framework holds a connection's own lock while it delivers a message, and the relay
    // then takes connectionsLock; a connection's disconnect takes that same lock. So the
    // connections leave the list under connectionsLock but are deleted after it is released,
    // or a relay and this destructor on two threads could wait for each other.
    juce::OwnedArray<ServerConnection> closing;

    {
        const juce::ScopedLock sl (connectionsLock);
        closing.swapWith (connections);
    }

    for (int i = closing.size(); --i >= 0;)
        closing.remove (i);
}

void GroupSyncServer::limitSendTimeOfAcceptedSockets()
{
#if JUCE_LINUX || JUCE_BSD
    const auto boundPort = getBoundPort();

    if (boundPort <= 0)
        return;

    // The framework keeps its listening socket to itself: it is the one listening TCP socket
    // of this process bound to 127.0.0.1 on the relay's port. Accepted sockets inherit the
    // listener's send time-out.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*", juce::File::findFilesAndDirectories))
    {
        const auto fd = entry.getFile().getFileName().getIntValue();
        int listening = 0;
        socklen_t length = sizeof (listening);

        if (getsockopt (fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening == 0)
            continue;

        sockaddr_in address{};
        length = sizeof (address);

        if (getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0 || address.sin_family != AF_INET || ntohs (address.sin_port) != boundPort || ntohl (address.sin_addr.s_addr) != INADDR_LOOPBACK)
            continue;

        const timeval timeout{sendTimeoutMs / 1000, (sendTimeoutMs % 1000) * 1000};
        setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));
        return;
    }
#endif
}

juce::InterprocessConnection* GroupSyncServer::createConnectionObject()
{
    auto* connection = new ServerConnection (this);

    const juce::ScopedLock sl (connectionsLock);
    connections.add (connection);
    return connection;
}

void GroupSyncServer::messageReceivedFromConnection (const juce::MemoryBlock& message, ServerConnection* sender)
{
    if (message.getSize() > maxRelayedPayloadSize)
        return;

    const juce::ScopedLock sl (connectionsLock);

    // Connections whose peer has gone stay in the list; a send to one must fail quietly.
    const ScopedSigPipeBlocker noSigPipe;

    for (auto* connection : connections)
        if (connection != sender)
            connection->relay (message);
}

int GroupSyncServer::getNumConnections() const
{
    const juce::ScopedLock sl (connectionsLock);
    return connections.size();
}
