#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
#include <csignal>
#endif

/** Keeps SIGPIPE away from the process while a socket is written on this thread.

    Linux has no per-socket way to stop a write to a closed peer from raising SIGPIPE, whose
    default action ends the whole host. While an object of this class lives, SIGPIPE is
    blocked on the calling thread only (a write raises it on the writing thread); a SIGPIPE
    that the writes left pending is consumed before the thread's previous mask comes back, so
    the write just fails. The process's signal handlers are never touched.

    Linux and BSD only; elsewhere the guard does nothing. */
class ScopedSigPipeBlocker
{
public:
    ScopedSigPipeBlocker() noexcept;
    ~ScopedSigPipeBlocker() noexcept;

private:
#if JUCE_LINUX || JUCE_BSD
    sigset_t previousMask;
    bool wasPendingBefore = false;
    bool blocked = false;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopedSigPipeBlocker)
};
