#pragma once

#include <functional>

namespace TestHelpers
{
    /** Dispatches the message thread's pending messages for the given time. Call it on the
        message thread (the test's main thread). */
    void pumpMessages (int milliseconds);

    /** Dispatches messages until the condition holds or the time is up; true when it held. */
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 5000);
}
