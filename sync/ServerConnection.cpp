#include "ServerConnection.h"

ServerConnection::ServerConnection (Listener* owner)
    : juce::InterprocessConnection (true)
    , listener (owner)
{
}

ServerConnection::~ServerConnection()
{
    // Before anything else goes: no callback may reach a half-destroyed connection.
    disconnect();
}

void ServerConnection::messageReceived (const juce::MemoryBlock& message)
{
    listener->messageReceivedFromConnection (message, this);
}

void ServerConnection::relay (const juce::MemoryBlock& message)
{
    if (failed)
        return;

    if (! sendMessage (message) && made)
        failed = true;
}
