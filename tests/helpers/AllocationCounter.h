#pragma once

#include <cstdint>

namespace TestHelpers
{
    /** Counts the allocations made through operator new on the calling thread while it
        exists. Linking this file replaces the global operator new and delete of the test
        executable; the replacements count and forward to malloc and free. */
    class ScopedAllocationCounter
    {
    public:
        ScopedAllocationCounter();
        ~ScopedAllocationCounter();

        int64_t getCount() const;

    private:
        int64_t startCount;
    };
}
