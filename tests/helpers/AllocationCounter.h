#pragma once

#include <cstdint>

namespace TestHelpers
{
    /** Counts the allocations made on the calling thread while it exists.

        Linking this file replaces the test executable's allocator entry points. In a plain
        build it counts malloc, calloc and realloc (operator new goes through malloc), so it
        also sees the framework's HeapBlock, which calls the C allocator directly. Under a
        sanitizer, which brings its own allocator, it counts operator new only. */
    class ScopedAllocationCounter
    {
    public:
        ScopedAllocationCounter();
        ~ScopedAllocationCounter();

        int64_t getCount() const;

        /** False in sanitizer builds, where only operator new is counted. */
        static bool countsCAllocations();

    private:
        int64_t startCount;
    };
}
