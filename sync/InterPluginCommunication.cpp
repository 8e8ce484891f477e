#include "InterPluginCommunication.h"
#include "GroupSyncServer.h"

#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <vector>

//==============================================================================
/** The hand-over from the read thread to the message thread. At most one batch is posted at
    a time, so batches run in the order of the payloads. Once close() has returned, no posted
    batch calls a listener: each checks, under deliveryLock, whether the link is going. */
class InterPluginCommunication::Delivery : public std::enable_shared_from_this<Delivery>
{
public:
    explicit Delivery (juce::ListenerList<Listener>& listenersToCall)
        : listeners (listenersToCall)
    {
    }

    /** Read thread: queues the inner message, waiting while the queue is full. */
    void push (juce::MemoryBlock&& inner)
    {
        bool post = false;

        {
            std::unique_lock<std::mutex> lock (queueMutex);
            roomAvailable.wait (lock, [&] { return going || queue.empty() || (queue.size() < maxQueuedMessages && queuedBytes + inner.getSize() <= maxQueuedBytes); });

            if (going)
                return;

            queuedBytes += inner.getSize();
            queue.push_back (std::move (inner));
            post = ! posted;
            posted = true;
        }

        if (post)
            postBatch();
    }

    /** Any thread: drops what is queued, wakes the read thread and waits for a batch in
        progress; no listener is called afterwards. */
    void close()
    {
        {
            const std::lock_guard<std::mutex> lock (queueMutex);
            going = true;
            queue.clear();
            queuedBytes = 0;
        }

        roomAvailable.notify_all();

        const juce::ScopedLock sl (deliveryLock);
        closed = true;
    }

private:
    void postBatch()
    {
        auto self = shared_from_this();

        if (juce::MessageManager::callAsync ([self] { self->deliverBatch(); }))
            return;

        // No message thread to deliver on: the payloads are dropped, as the framework did.
        {
            const std::lock_guard<std::mutex> lock (queueMutex);
            queue.clear();
            queuedBytes = 0;
            posted = false;
        }

        roomAvailable.notify_all();
    }

    void deliverBatch()
    {
        JUCE_ASSERT_MESSAGE_THREAD

        const juce::ScopedLock sl (deliveryLock);

        if (closed)
            return;

        std::vector<juce::MemoryBlock> batch;
        batch.reserve (deliveryBatchSize);

        {
            const std::lock_guard<std::mutex> lock (queueMutex);

            while (! queue.empty() && batch.size() < deliveryBatchSize)
            {
                queuedBytes -= queue.front().getSize();
                batch.push_back (std::move (queue.front()));
                queue.pop_front();
            }
        }

        roomAvailable.notify_all();

        // ListenerList calls the listeners in reverse order of adding: the newest first.
        for (auto& inner : batch)
            listeners.call ([&inner] (Listener& l) { l.messageReceived (inner); });

        bool more = false;

        {
            const std::lock_guard<std::mutex> lock (queueMutex);
            more = ! going && ! queue.empty();
            posted = more;
        }

        // Behind whatever else was posted meanwhile: timers and other messages get their turn.
        if (more)
            postBatch();
    }

    juce::ListenerList<Listener>& listeners;

    std::mutex queueMutex;
    std::condition_variable roomAvailable;
    std::deque<juce::MemoryBlock> queue;
    size_t queuedBytes = 0;
    bool posted = false, going = false;

    // Held while a batch runs; closed is set under it.
    juce::CriticalSection deliveryLock;
    bool closed = false;
};

//==============================================================================
InterPluginCommunication::InterPluginCommunication()
    : delivery (std::make_shared<Delivery> (listeners))
{
    if (connectToSocket (host, port, timeoutMs))
        return;

    server = std::make_unique<GroupSyncServer>();
    server->beginWaitingForSocket (port, host);

    const bool connected = connectToSocket (host, port, timeoutMs);
    std::cout << (connected ? "1" : "0") << std::endl;
}

InterPluginCommunication::~InterPluginCommunication()
{
    // Stops the read thread and, through readerShouldStop, the deliveries.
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

    // Not under linkLock: the read thread takes it to check the group and must never wait
    // for a write, or two links whose writes wait for each other's reading would stall until
    // their time-outs. The connection keeps frames of several threads from interleaving.
    sendFrame (payload.getMemoryBlock());
}

void InterPluginCommunication::frameReceived (juce::MemoryBlock&& payload)
{
    const auto* bytes = static_cast<const char*> (payload.getData());
    const auto size = payload.getSize();

    size_t nameLength = 0;
    while (nameLength < size && bytes[nameLength] != 0)
        ++nameLength;

    {
        // The bytes of the name against those of the own group: no text is built from what
        // a peer sent, and a name that is not valid UTF-8 matches nothing.
        const juce::ScopedLock sl (linkLock);

        if (group.getNumBytesAsUTF8() != nameLength || memcmp (group.toRawUTF8(), bytes, nameLength) != 0)
            return;
    }

    const auto innerStart = juce::jmin (size, nameLength + 1 + 4);
    delivery->push (juce::MemoryBlock (bytes + innerStart, size - innerStart));
}

void InterPluginCommunication::readerShouldStop()
{
    delivery->close();
}
