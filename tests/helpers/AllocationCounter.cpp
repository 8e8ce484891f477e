/*
 * Replaces the program's global operator new and delete and, outside sanitizer builds, the C
 * allocation functions, so that allocations bump a thread-local tally. The operator new forms end
 * in malloc or aligned_alloc, so just one layer may count: the C functions where they are
 * replaced, otherwise the two helpers behind operator new. A ScopedAllocationCounter notes the
 * tally when it is built and reports the difference, so nested counters don't disturb each other.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DUPLEXA_COUNTS_C_ALLOCATIONS 0
#else
#define DUPLEXA_COUNTS_C_ALLOCATIONS 1
#endif

namespace
{
    // Initial-exec TLS in the executable: reading it never allocates, so the counting
    // allocator cannot recurse into itself.
    thread_local int64_t allocationsOnThisThread = 0;

    void* allocate (std::size_t size)
    {
#if ! DUPLEXA_COUNTS_C_ALLOCATIONS
        ++allocationsOnThisThread;
#endif

        // Operator new must not return null for a zero-size request, but malloc (0) may, which
        // would look like running out of memory.
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
#if ! DUPLEXA_COUNTS_C_ALLOCATIONS
        ++allocationsOnThisThread;
#endif

        const auto a = static_cast<std::size_t> (alignment);

        // The size is rounded up to a multiple of the alignment, as aligned_alloc traditionally
        // requires: 100 bytes at alignment 64 gives 163 / 64 * 64 = 128.
        if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
            return p;

        throw std::bad_alloc();
    }
}

#if DUPLEXA_COUNTS_C_ALLOCATIONS
extern "C"
{
    // The replacements forward to these glibc entry points, because calling malloc by its usual
    // name would recurse for ever.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size) noexcept
    {
        ++allocationsOnThisThread;
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        ++allocationsOnThisThread;
        return __libc_calloc (count, size);
    }

    void* realloc (void* block, size_t size) noexcept
    {
        // Counts as one allocation even if the block shrinks or stays in place.
        ++allocationsOnThisThread;
        return __libc_realloc (block, size);
    }

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        ++allocationsOnThisThread;
        return __libc_memalign (alignment, size);
    }

    void free (void* block) noexcept
    {
        __libc_free (block);
    }
}
#endif

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The exception has to be caught here, since letting it leave a noexcept function would
    // terminate the program.
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

// Plain and aligned blocks both come from the C allocator, so every form of delete can use free.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace TestHelpers
{
    ScopedAllocationCounter::ScopedAllocationCounter()
        : startCount (allocationsOnThisThread)
    {
    }
    ScopedAllocationCounter::~ScopedAllocationCounter() = default;
    // Call this on the thread that built the counter; elsewhere it would subtract one thread's
    // start from another thread's tally.
    int64_t ScopedAllocationCounter::getCount() const { return allocationsOnThisThread - startCount; }
    bool ScopedAllocationCounter::countsCAllocations() { return DUPLEXA_COUNTS_C_ALLOCATIONS != 0; }
}
