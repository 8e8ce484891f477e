#pragma once

#include <atomic>

namespace TestHelpers
{
    /** Counts the "screenview" events the process logs. Installed on the process-wide
        analytics object before any processor exists, it keeps the processor from adding a
        destination of its own, so that nothing leaves the machine. */
    struct ScreenviewCounter
    {
        /** Installs the counter once per process; later calls do nothing. */
        static void install();

        static std::atomic<int>& count();
    };
}
