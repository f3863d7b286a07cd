/*
 * Adds an atomically stored offset to the wall clock, and hands out aligned blocks that keep
 * malloc's own pointer in the bytes just below them.
 */
#include "share/ServerTime.h"

#include <sys/time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tandrel::share {

namespace {
std::atomic<int32_t> g_serverTimeOffset{0};
}

int64_t CurrentTimeMillis()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    // Widened before multiplying; 12 s and 345678 us give 12345 ms.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

int64_t ServerTimeMillis()
{
    return CurrentTimeMillis() + g_serverTimeOffset.load(std::memory_order_relaxed);
}

void SetServerTimeOffset(int32_t offsetMillis)
{
    g_serverTimeOffset.store(offsetMillis, std::memory_order_relaxed);
}

int32_t ServerTimeOffset()
{
    return g_serverTimeOffset.load(std::memory_order_relaxed);
}

void* AlignedAlloc(size_t size, size_t alignment)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    // Room for the alignment and the 8-byte back pointer to the raw block.
    if (size > std::numeric_limits<size_t>::max() - alignment - 7)
        return nullptr;
    auto* raw = static_cast<uint8_t*>(std::malloc(size + alignment + 7));
    if (!raw)
        return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(raw) + 8;
    // Rounds up past the 8 reserved bytes. With size 100, alignment 16 and raw at 1008, start is
    // 1016 and aligned 1024; the raw pointer is stored at 1016 and the data ends at 1124, within
    // the 123 bytes allocated.
    uintptr_t aligned = (start + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
    std::memcpy(reinterpret_cast<void*>(aligned - 8), &raw, sizeof raw);
    return reinterpret_cast<void*>(aligned);
}

void AlignedFree(void* pointer)
{
    if (!pointer)
        return;
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<uint8_t*>(pointer) - 8, sizeof raw);
    std::free(raw);
}

} // namespace tandrel::share
