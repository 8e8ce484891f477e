/*
 * Drives the message queue by hand from the calling thread: one loop alternates between testing a
 * condition and dispatching a single message, and the timed pump is that same loop with a
 * condition that stays false.
 */
#include "MessagePump.h"

#include <juce_events/juce_events.h>

namespace juce
{
    // The platform's own dispatch step (juce_linux_Messaging.cpp). runDispatchLoopUntil needs
    // JUCE_MODAL_LOOPS_PERMITTED, which the shipped plug-in does not set.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace TestHelpers
{
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
    {
        jassert (juce::MessageManager::existsAndIsCurrentThread());

        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

        for (;;)
        {
            // Tested before the clock, so a condition that already holds succeeds even with a
            // timeout of 0.
            if (condition())
                return true;

            if (juce::Time::getMillisecondCounterHiRes() >= end)
                return false;

            // Sleeps only when nothing was dispatched, so a backlog drains without pauses.
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }
    }

    void pumpMessages (int milliseconds)
    {
        pumpUntil ([] { return false; }, milliseconds);
    }
}
