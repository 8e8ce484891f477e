#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

/** One TCP connection of the group port, framed like the framework's interprocess
    connection: a 32-bit little-endian magic number 0xF2B49E2C, the 32-bit little-endian
    payload length, then the payload.

    The framework's own connection class allocates whatever length a header declares before
    any code of ours could look at it, and never lets go of a connection whose stream went
    wrong. This one reads its frames on its own read thread and ends the connection at the
    first header that is not ours or declares more than maxPayloadSize, at the end of the
    stream and at a read error; writes are bounded in time, never raise SIGPIPE, and
    after one failed or timed-out write (the stream may then hold part of a frame) the
    connection writes nothing more.

    Derived classes must call disconnect() first in their destructors, so that no callback
    reaches a half-destroyed object. */
class FramedConnection
{
public:
    static constexpr uint32_t magicNumber = 0xf2b49e2c;

    /** The largest payload read or sent; the plug-in's own are a few dozen bytes long. */
    static constexpr size_t maxPayloadSize = 65536;

    /** How long one write may wait for the peer, unless the derived class gives another. */
    static constexpr int defaultSendTimeoutMs = 1000;

    explicit FramedConnection (int sendTimeOutMs = defaultSendTimeoutMs);
    virtual ~FramedConnection();

    /** Connects and starts the read thread; false when no connection was made. May be tried
        again after a failure, never after a success. */
    bool connectToSocket (const juce::String& hostName, int portNumber, int timeOutMs);

    /** Takes over an accepted socket and starts the read thread; false when the thread could
        not be started (the socket is then closed). Call once. */
    bool initialiseWithSocket (std::unique_ptr<juce::StreamingSocket> acceptedSocket);

    /** Ends the connection and waits for the read thread to finish, including a callback it
        is running. Any thread but the read thread; not on two threads at once. */
    void disconnect();

    /** Ends the stream in both directions without waiting: the read thread sees the end
        soon after and a blocked write returns. Any thread, the read thread included. */
    void shutdownSocket();

    /** True from a successful connection until the stream has ended or broken. */
    bool isConnected() const noexcept;

    /** True once the read thread has returned from its last callback. */
    bool hasFinishedReading() const noexcept { return finishedReading.load(); }

    /** Sends one frame holding the payload; false when the payload is too large, when the
        connection is not open, and after a write that failed or timed out. Frames of several
        threads never interleave. Any thread; waits for at most about twice the send time-out
        (one blocked write, after partial progress) plus the time another thread's send takes. */
    bool sendFrame (const juce::MemoryBlock& payload);

protected:
    /** A complete payload of at most maxPayloadSize bytes; read thread. An empty frame
        delivers nothing. */
    virtual void frameReceived (juce::MemoryBlock&& payload) = 0;

    /** The stream has ended; read thread, once, after the last frameReceived. Not called
        when disconnect() ended it. */
    virtual void connectionLost() {}

    /** Called by disconnect() before it waits for the read thread, so that a derived class
        can wake the read thread from a wait of its own. */
    virtual void readerShouldStop() {}

    /** True once disconnect() has begun. */
    bool isDisconnecting() const noexcept { return disconnecting.load(); }

private:
    bool startReading();
    void runReader();
    bool readExactly (void* destination, size_t numBytes);
    void closeSocket();

    const int sendTimeoutMs;
    std::unique_ptr<juce::StreamingSocket> socket;

    // Guards socket against being closed while another thread shuts it down or writes.
    std::mutex socketMutex;

    // Serialises writers; taken before socketMutex.
    std::mutex writeMutex;
    bool writeFailed = false;

    std::thread reader;
    std::atomic<bool> disconnecting { false }, open { false }, finishedReading { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FramedConnection)
};
