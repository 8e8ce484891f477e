#include "GroupSyncServer.h"

ServerConnection::ServerConnection (Listener* owner)
    : juce::InterprocessConnection (true), listener (owner)
{
}

ServerConnection::~ServerConnection()
{
    disconnect();
}

void ServerConnection::messageReceived (const juce::MemoryBlock& message)
{
    listener->messageReceivedFromConnection (message, this);
}

//==============================================================================
GroupSyncServer::~GroupSyncServer()
{
    stop();

    const juce::ScopedLock sl (connectionsLock);

    for (int i = connections.size(); --i >= 0;)
        connections.remove (i);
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
    const juce::ScopedLock sl (connectionsLock);

    for (auto* connection : connections)
        if (connection != sender)
            connection->sendMessage (message);
}
