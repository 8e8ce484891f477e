/*
 * A small HTTP server on the loopback interface that records each request and treats it as a
 * script dictates: answer, answer with an error, hang up or hold the connection open. One thread
 * accepts and serves connections in turn, while the test's threads read the recorded requests or
 * wait for them. The mutex guards the requests and the held connections, which both sides touch.
 * Waits for input are cut into short polls so that the destructor can end the thread.
 */
#include "CollectorServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace
{
    // Waits for the descriptor to become readable, a little at a time, so that the server
    // thread notices when it must stop.
    bool waitReadable (int fd, const std::atomic<bool>& stopping)
    {
        while (! stopping)
        {
            pollfd entry { fd, POLLIN, 0 };
            const auto ready = ::poll (&entry, 1, 50);

            if (ready > 0)
                return true;

            // An interrupted poll is retried like a time-out; other errors end the wait as if the
            // server were stopping.
            if (ready < 0 && errno != EINTR)
                return false;
        }

        return false;
    }

    // Loops because send may take only part of the text. A client that has already gone ends it
    // quietly, and MSG_NOSIGNAL keeps that from raising SIGPIPE.
    void sendAll (int fd, const std::string& text)
    {
        size_t sent = 0;

        while (sent < text.size())
        {
            const auto n = ::send (fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);

            if (n <= 0)
                return;

            sent += (size_t) n;
        }
    }
}

CollectorServer::CollectorServer (std::vector<Reply> scriptedReplies, Reply afterScript)
    : script (std::move (scriptedReplies))
    , replyAfterScript (afterScript)
{
    listener = ::socket (AF_INET, SOCK_STREAM, 0);

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below for
    // getEndpoint().
    address.sin_port = 0;

    socklen_t length = sizeof (address);

    if (listener < 0
        || ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listener, 16) != 0
        || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        return;

    port = ntohs (address.sin_port);
    // Started last, so the thread finds the listener already bound and listening; after a failed
    // setup there is no thread to join.
    thread = std::thread ([this] { run(); });
}

CollectorServer::~CollectorServer()
{
    stopping = true;

    if (thread.joinable())
        thread.join();

    // After the join, because until then serve() could still add a held connection that nobody
    // would close.
    hangUpHeld();

    if (listener >= 0)
        ::close (listener);
}

juce::String CollectorServer::getEndpoint() const
{
    return "http://127.0.0.1:" + juce::String (port);
}

std::vector<CollectorServer::Request> CollectorServer::getRequests() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return requests;
}

bool CollectorServer::waitForRequests (size_t count, int timeoutMilliseconds) const
{
    std::unique_lock<std::mutex> lock (mutex);
    // The predicate is checked before waiting, so requests that came earlier count too; false
    // means the time ran out with fewer than count.
    return requestArrived.wait_for (lock,
                                    std::chrono::milliseconds (timeoutMilliseconds),
                                    [this, count] { return requests.size() >= count; });
}

void CollectorServer::hangUpHeld()
{
    const std::lock_guard<std::mutex> lock (mutex);

    for (auto fd : heldConnections)
        ::close (fd);

    heldConnections.clear();
}

void CollectorServer::run()
{
    while (waitReadable (listener, stopping))
    {
        const auto connection = ::accept (listener, nullptr, nullptr);

        if (connection >= 0)
            serve (connection);
    }
}

void CollectorServer::serve (int connection)
{
    std::string received;
    size_t headerEnd = std::string::npos;
    size_t contentLength = 0;
    bool continueSent = false;

    for (;;)
    {
        if (headerEnd == std::string::npos)
        {
            headerEnd = received.find ("\r\n\r\n");

            if (headerEnd != std::string::npos)
            {
                const juce::String headers (received.substr (0, headerEnd));

                for (const auto& line : juce::StringArray::fromLines (headers))
                    if (line.startsWithIgnoreCase ("Content-Length:"))
                        contentLength = (size_t) line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

                // curl waits a second for this before it sends a large body on its own.
                if (! continueSent && headers.containsIgnoreCase ("Expect: 100-continue"))
                {
                    sendAll (connection, "HTTP/1.1 100 Continue\r\n\r\n");
                    continueSent = true;
                }
            }
        }

        // The 4 is the blank line's "\r\n\r\n". With headerEnd at 100 and a Content-Length of 20,
        // the request is complete at 124 bytes; without that header the length stays 0 and the
        // headers alone suffice.
        if (headerEnd != std::string::npos && received.size() >= headerEnd + 4 + contentLength)
            break;

        if (! waitReadable (connection, stopping))
        {
            ::close (connection);
            return;
        }

        char buffer[4096];
        const auto n = ::recv (connection, buffer, sizeof (buffer), 0);

        if (n <= 0)
        {
            ::close (connection);
            return;
        }

        received.append (buffer, (size_t) n);
    }

    const juce::String requestLine (received.substr (0, received.find ("\r\n")));

    Request request;
    request.method = requestLine.upToFirstOccurrenceOf (" ", false, false);
    request.path = requestLine.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
    request.body = juce::String::fromUTF8 (received.data() + headerEnd + 4, (int) contentLength);

    Reply reply;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        // The number of requests recorded so far is the script index, so this must come before the
        // push_back. With two scripted replies, requests one and two get script[0] and script[1],
        // and the third gets replyAfterScript.
        reply = requests.size() < script.size() ? script[requests.size()] : replyAfterScript;
        requests.push_back (request);

        // Stored under the same lock as the request, so a test woken by waitForRequests() can call
        // hangUpHeld() at once and find this connection there.
        if (reply == Reply::hold)
            heldConnections.push_back (connection);
    }

    requestArrived.notify_all();

    switch (reply)
    {
        case Reply::answer:
            sendAll (connection, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;

        case Reply::answerError:
            sendAll (connection, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;

        case Reply::hangUp:
        case Reply::hold:
            break;
    }

    // A held descriptor now belongs to heldConnections and is closed by hangUpHeld(); closing it
    // here too could hit a reused descriptor. For hangUp, this close without a reply is the whole
    // response.
    if (reply != Reply::hold)
        ::close (connection);
}
