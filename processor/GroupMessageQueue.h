#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

/** The processor's outgoing group traffic on its way to the message thread: a fixed number of
    small records in a ring that any number of threads may add to at once without a lock and
    without allocating (the audio thread among them), and that one thread, the message thread,
    takes out in the order they were added.

    A bounded multi-producer queue after Dmitry Vyukov's design: each cell carries a sequence
    number that says whether it is free for the producer of a given position or filled for the
    consumer. */
class GroupMessageQueue
{
public:
    struct Record
    {
        enum class Kind : int16_t
        {
            value,      // an inner value message: type and value
            groupChange // the link's relabel and announcement for group
        };

        Kind kind = Kind::value;
        int16_t type = 0;
        int16_t group = 0;
        float value = 0.0f;
        uint32_t sequence = 0; // the record's number among those of its kind and type
    };

    static constexpr size_t capacity = 2048;

    GroupMessageQueue() noexcept
    {
        for (size_t i = 0; i < capacity; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    /** Adds a record at the back; false, and nothing added, when the queue is full. Any thread. */
    bool push (const Record& record) noexcept
    {
        auto position = enqueuePosition.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& cell = cells[position % capacity];
            const auto sequence = cell.sequence.load (std::memory_order_acquire);
            const auto difference = (intptr_t) sequence - (intptr_t) position;

            if (difference == 0)
            {
                if (enqueuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    cell.record = record;
                    cell.sequence.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                position = enqueuePosition.load (std::memory_order_relaxed);
            }
        }
    }

    /** Takes the oldest record; false when there is none. One consumer thread only. */
    bool pop (Record& record) noexcept
    {
        const auto position = dequeuePosition.load (std::memory_order_relaxed);
        auto& cell = cells[position % capacity];

        if (cell.sequence.load (std::memory_order_acquire) != position + 1)
            return false;

        record = cell.record;
        dequeuePosition.store (position + 1, std::memory_order_relaxed);
        cell.sequence.store (position + capacity, std::memory_order_release);
        return true;
    }

private:
    struct Cell
    {
        std::atomic<size_t> sequence { 0 };
        Record record;
    };

    std::array<Cell, capacity> cells;
    alignas (64) std::atomic<size_t> enqueuePosition { 0 };
    alignas (64) std::atomic<size_t> dequeuePosition { 0 };
};
