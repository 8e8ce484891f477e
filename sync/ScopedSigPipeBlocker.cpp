#include "ScopedSigPipeBlocker.h"

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <pthread.h>
#include <time.h>

namespace
{
sigset_t sigPipeOnly() noexcept
{
    sigset_t set;
    sigemptyset (&set);
    sigaddset (&set, SIGPIPE);
    return set;
}

bool isSigPipePending() noexcept
{
    sigset_t pending;
    sigemptyset (&pending);
    return sigpending (&pending) == 0 && sigismember (&pending, SIGPIPE) == 1;
}
} // namespace

ScopedSigPipeBlocker::ScopedSigPipeBlocker() noexcept
{
    // A SIGPIPE that was pending before belongs to someone else and is left alone.
    wasPendingBefore = isSigPipePending();

    const auto set = sigPipeOnly();
    blocked = pthread_sigmask (SIG_BLOCK, &set, &previousMask) == 0;
}

ScopedSigPipeBlocker::~ScopedSigPipeBlocker() noexcept
{
    if (! blocked)
        return;

    const auto savedErrno = errno;

    if (! wasPendingBefore && isSigPipePending())
    {
        const auto set = sigPipeOnly();
        const timespec noWait{0, 0};

        while (sigtimedwait (&set, nullptr, &noWait) == -1 && errno == EINTR)
        {
        }
    }

    pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
    errno = savedErrno;
}

#else

// Windows sockets raise no signal. macOS has no sigtimedwait: this guard does nothing there.
ScopedSigPipeBlocker::ScopedSigPipeBlocker() noexcept {}
ScopedSigPipeBlocker::~ScopedSigPipeBlocker() noexcept {}

#endif
