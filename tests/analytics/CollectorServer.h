#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

/** A stand-in for the collection service: an HTTP server on 127.0.0.1, on a port that the
    system picks, that records every request and replies as scripted. */
class CollectorServer
{
public:
    enum class Reply
    {
        answer,      // 200 OK
        answerError, // 503 Service Unavailable
        hangUp,      // closes the connection without a word
        hold         // keeps the connection open and silent until hangUpHeld or the end
    };

    struct Request
    {
        juce::String method;
        juce::String path;
        juce::String body;
    };

    /** Replies to the n-th request with scriptedReplies[n], to later ones with afterScript. */
    explicit CollectorServer (std::vector<Reply> scriptedReplies = {}, Reply afterScript = Reply::answer);
    ~CollectorServer();

    /** False when no port could be opened. */
    bool isListening() const noexcept { return port != 0; }

    /** "http://127.0.0.1:port", the base URL to give the destination. */
    juce::String getEndpoint() const;

    std::vector<Request> getRequests() const;

    /** Waits until at least count requests have come; false when they did not within the
        time-out. */
    bool waitForRequests (size_t count, int timeoutMilliseconds = 20000) const;

    /** Closes every held connection without an answer. */
    void hangUpHeld();

private:
    void run();
    void serve (int connection);

    const std::vector<Reply> script;
    const Reply replyAfterScript;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };

    mutable std::mutex mutex;
    mutable std::condition_variable requestArrived;
    std::vector<Request> requests;
    std::vector<int> heldConnections;

    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CollectorServer)
};
