#pragma once

// The clock of the uplink stream and the engine's aligned buffers.
// All functions are callable from any thread.

#include <cstddef>
#include <cstdint>

namespace tandrel::share {

// Wall clock in ms plus the process-wide server-time offset. Stamps packets,
// messages and queue times.
int64_t ServerTimeMillis();
// The same wall clock without the offset.
int64_t CurrentTimeMillis();
// The offset (ms, server minus local), 0 until measured; the last measurement
// of the chat engine or the screen viewer wins.
void SetServerTimeOffset(int32_t offsetMillis);
int32_t ServerTimeOffset();

// At least `size` bytes at a multiple of `alignment` (a power of two), or null
// (alignment 0 or not a power of two, or out of memory). Free with AlignedFree.
void* AlignedAlloc(size_t size, size_t alignment);
// Null is ignored.
void AlignedFree(void* pointer);

} // namespace tandrel::share
