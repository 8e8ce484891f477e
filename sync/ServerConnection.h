#pragma once

#include <juce_events/juce_events.h>

/** One accepted client of the relay server, with the same framing as the group links. Its
    callbacks arrive on the message thread. */
class ServerConnection : public juce::InterprocessConnection
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Message thread. */
        virtual void messageReceivedFromConnection (const juce::MemoryBlock& message, ServerConnection* sender) = 0;
    };

    /** The listener is not owned; it is the server that owns this connection. */
    explicit ServerConnection (Listener* owner);
    ~ServerConnection() override;

    /** Sends unless an earlier send to this peer failed: after a failed (or timed-out,
        possibly partial) write the peer's stream is broken, and writing on only stalls the
        relay. A connection whose socket the framework has not handed over yet is not marked.
        Message thread. */
    void relay (const juce::MemoryBlock& message);

    //==============================================================================
    void connectionMade() override { made = true; }
    void connectionLost() override {}
    void messageReceived (const juce::MemoryBlock& message) override;

private:
    Listener* listener;

    // Message thread only.
    bool made = false;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServerConnection)
};
