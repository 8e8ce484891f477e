#include "InterPluginCommunication.h"
#include "GroupSyncServer.h"
#include "ScopedSigPipeBlocker.h"

#include <iostream>

InterPluginCommunication::InterPluginCommunication()
    : juce::InterprocessConnection (true)
{
    if (connectToSocket (host, port, timeoutMs))
        return;

    server = std::make_unique<GroupSyncServer>();
    server->beginWaitingForSocket (port, host);
    server->limitSendTimeOfAcceptedSockets();

    const bool connected = connectToSocket (host, port, timeoutMs);
    std::cout << (connected ? "1" : "0") << std::endl;
}

InterPluginCommunication::~InterPluginCommunication()
{
    disconnect();
    group = {};
    server.reset();
}

void InterPluginCommunication::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void InterPluginCommunication::setGroup (juce::String newGroup)
{
    const juce::ScopedLock sl (linkLock);
    group = std::move (newGroup);
}

void InterPluginCommunication::sendToGroup (juce::MemoryBlock innerMessage, juce::String groupName)
{
    juce::MemoryOutputStream payload;
    payload.writeString (groupName);
    payload.writeInt (senderId);
    payload.write (innerMessage.getData(), innerMessage.getSize());

    // The lock also keeps frames from two threads from interleaving on the socket, which
    // sendMessage does not prevent.
    const juce::ScopedLock sl (linkLock);
    const ScopedSigPipeBlocker noSigPipe;
    sendMessage (payload.getMemoryBlock());
}

void InterPluginCommunication::messageReceived (const juce::MemoryBlock& payload)
{
    const auto* bytes = static_cast<const char*> (payload.getData());
    const auto size = payload.getSize();

    size_t nameLength = 0;
    while (nameLength < size && bytes[nameLength] != 0)
        ++nameLength;

    const auto name = juce::String::fromUTF8 (bytes, (int) nameLength);

    {
        const juce::ScopedLock sl (linkLock);

        if (name != group)
            return;
    }

    const auto innerStart = juce::jmin (size, nameLength + 1 + 4);
    const juce::MemoryBlock inner (bytes + innerStart, size - innerStart);

    // ListenerList calls the listeners in reverse order of adding: the newest first.
    listeners.call ([&inner] (Listener& l)
                    { l.messageReceived (inner); });
}
