#include "FramedConnection.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace
{
    void makeBlockingWithSendTimeOut (int fd, int timeOutMs)
    {
        const auto flags = fcntl (fd, F_GETFL, 0);

        if (flags != -1)
            fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);

        const timeval timeout { timeOutMs / 1000, (timeOutMs % 1000) * 1000 };
        setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));
    }
} // namespace

FramedConnection::FramedConnection (int sendTimeOutMs)
    : sendTimeoutMs (sendTimeOutMs)
{
}

FramedConnection::~FramedConnection()
{
    // A derived class must have disconnected already: its callbacks could run meanwhile.
    jassert (! reader.joinable());
    disconnect();
}

bool FramedConnection::connectToSocket (const juce::String& hostName, int portNumber, int timeOutMs)
{
    // A failed attempt may be followed by another; a connection that was made may not.
    jassert (! reader.joinable());
    auto newSocket = std::make_unique<juce::StreamingSocket>();

    if (! newSocket->connect (hostName, portNumber, timeOutMs))
        return false;

    {
        const std::lock_guard<std::mutex> sl (socketMutex);
        socket = std::move (newSocket);
    }

    return startReading();
}

bool FramedConnection::initialiseWithSocket (std::unique_ptr<juce::StreamingSocket> acceptedSocket)
{
    jassert (socket == nullptr && acceptedSocket != nullptr);

    {
        const std::lock_guard<std::mutex> sl (socketMutex);
        socket = std::move (acceptedSocket);
    }

    return startReading();
}

bool FramedConnection::startReading()
{
    makeBlockingWithSendTimeOut (socket->getRawSocketHandle(), sendTimeoutMs);
    open = true;

    try
    {
        reader = std::thread ([this] { runReader(); });
    }
    catch (const std::system_error&)
    {
        finishedReading = true;
        closeSocket();
        return false;
    }

    return true;
}

void FramedConnection::disconnect()
{
    disconnecting = true;
    shutdownSocket();
    readerShouldStop();

    if (reader.joinable())
    {
        jassert (reader.get_id() != std::this_thread::get_id());
        reader.join();
    }

    closeSocket();
}

void FramedConnection::shutdownSocket()
{
    const std::lock_guard<std::mutex> sl (socketMutex);

    if (socket != nullptr && socket->getRawSocketHandle() >= 0)
        ::shutdown (socket->getRawSocketHandle(), SHUT_RDWR);
}

void FramedConnection::closeSocket()
{
    // A writer blocked in a send holds writeMutex; shut the socket down first to wake it.
    const std::lock_guard<std::mutex> wl (writeMutex);
    const std::lock_guard<std::mutex> sl (socketMutex);
    open = false;

    if (socket != nullptr)
        socket->close();
}

bool FramedConnection::isConnected() const noexcept
{
    return open.load();
}

bool FramedConnection::sendFrame (const juce::MemoryBlock& payload)
{
    const auto payloadSize = payload.getSize();

    if (payloadSize > maxPayloadSize)
        return false;

    // Header and payload in one write, as the framework's connection sends them.
    juce::MemoryBlock frame (8 + payloadSize);
    auto* bytes = static_cast<uint8_t*> (frame.getData());
    const auto magic = juce::ByteOrder::swapIfBigEndian ((uint32_t) magicNumber);
    const auto length = juce::ByteOrder::swapIfBigEndian ((uint32_t) payloadSize);
    memcpy (bytes, &magic, 4);
    memcpy (bytes + 4, &length, 4);

    if (payloadSize > 0)
        memcpy (bytes + 8, payload.getData(), payloadSize);

    const std::lock_guard<std::mutex> wl (writeMutex);

    if (writeFailed || ! open || socket == nullptr)
        return false;

    // closeSocket takes writeMutex: the descriptor stays this socket's while it is held.
    const auto fd = socket->getRawSocketHandle();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + sendTimeoutMs;
    size_t sent = 0;

    while (sent < frame.getSize())
    {
        // SO_SNDTIMEO bounds each blocking send; the deadline bounds a peer that drains slowly.
        const auto n = ::send (fd, bytes + sent, frame.getSize() - sent, MSG_NOSIGNAL);

        if (n > 0)
            sent += (size_t) n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;

        if (sent < frame.getSize() && juce::Time::getMillisecondCounterHiRes() > deadline)
            break;
    }

    if (sent == frame.getSize())
        return true;

    writeFailed = true;
    return false;
}

void FramedConnection::runReader()
{
    for (;;)
    {
        uint32_t header[2];

        if (! readExactly (header, sizeof (header)))
            break;

        if (juce::ByteOrder::swapIfBigEndian (header[0]) != magicNumber)
            break;

        // Decided before anything is allocated.
        const auto length = (size_t) juce::ByteOrder::swapIfBigEndian (header[1]);

        if (length > maxPayloadSize)
            break;

        if (length == 0)
            continue;

        juce::MemoryBlock payload (length);

        // A frame cut short is dropped, not delivered.
        if (! readExactly (payload.getData(), length))
            break;

        frameReceived (std::move (payload));
    }

    // The peer sees the end at once; the descriptor goes now rather than with this object.
    shutdownSocket();
    closeSocket();

    if (! disconnecting)
        connectionLost();

    finishedReading = true;
}

bool FramedConnection::readExactly (void* destination, size_t numBytes)
{
    // Only this thread and disconnect(), after joining it, close the socket.
    const auto fd = socket->getRawSocketHandle();
    auto* bytes = static_cast<char*> (destination);

    while (numBytes > 0)
    {
        if (disconnecting)
            return false;

        const auto n = ::recv (fd, bytes, numBytes, 0);

        if (n > 0)
        {
            bytes += n;
            numBytes -= (size_t) n;
        }
        else if (n < 0 && errno == EINTR)
        {
            continue;
        }
        else
        {
            return false;
        }
    }

    return true;
}
