/* The allocator interface: every byte libquenver uses comes from an IAllocator its caller
 * hands in, and a ready one over malloc and free for callers that have none of their own.
 *
 * The contract an allocator meets:
 *   - Allocate(allocator, size) returns a block of at least size bytes, or null when it has
 *     none; the library then fails the operation that asked (kQuenverErrorAllocation, or a null
 *     handle) and releases what it had obtained. The library never asks for 0 bytes (every block
 *     carries a hidden pointer-sized word), but an allocator should answer 0 with a freeable block
 *     or null.
 *   - AllocateObject(allocator, size) is the same for the host binding's objects (component,
 *     decompressor instances); it may draw on a separate pool. Contexts and decoders use
 *     Allocate only.
 *   - Free(allocator, block) releases a block either slot returned; it is never called with
 *     null, and each block is freed once, through the allocator that gave it.
 *   - Blocks are aligned at least for a pointer. The library aligns its frame buffers and
 *     tables to 32 bytes itself, inside the blocks it asks for.
 *   - liveObjects is the count of host-binding objects alive from this allocator: the library
 *     raises it for each object made through AllocateObject and lowers it when the object is
 *     deleted; it starts at 0 and an allocator's functions leave it alone. Contexts and decoders
 *     never change it.
 *   - The allocator (the record and its function table) must outlive every context, decoder
 *     and host object made from it: the library keeps its address and frees through it.
 *   - The library calls the allocator only on the caller's thread, when it opens or closes
 *     something (and when inspection is switched on, or when a stream (quenver/stream.h) or the
 *     host binding opens a decoder for a picture of another size); decoding a frame of the
 *     current size allocates nothing. An
 *     allocator shared by contexts on several threads must be thread-safe; the default one is,
 *     apart from liveObjects, which the host binding's objects update without locking.
 *
 * This header compiles as C and C++.
 */
#ifndef QUENVER_ALLOCATOR_H
#define QUENVER_ALLOCATOR_H

#include <stdint.h>

#include "quenver/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IAllocator IAllocator;

/* The allocator's function table. Slot 0 allocates a block, slot 1 a block for an object,
 * slot 2 frees a block given its start. Sizes are unsigned 32-bit. */
typedef struct IAllocatorFunctions {
    void* (*Allocate)(IAllocator* allocator, unsigned int size);
    void* (*AllocateObject)(IAllocator* allocator, unsigned int size);
    void (*Free)(IAllocator* allocator, void* block);
} IAllocatorFunctions;

/* The allocator: its table and the count of live host-binding objects. A caller may embed it
 * at the start of a larger record of its own, which its functions reach from the pointer. */
struct IAllocator {
    const IAllocatorFunctions* functions;
    int32_t liveObjects;
};

/* Fills *allocator with the default allocator: both allocating slots call malloc (a zero-byte
 * request gets a one-byte block, so it is distinct and freeable), Free calls free; liveObjects
 * is set to 0. Blocks have malloc's alignment, alignof(max_align_t): 16 bytes on x86-64 and
 * 64-bit ARM, 8 on 32-bit ARM. The function table is constant and shared; the record is the
 * caller's and must outlive what is made from it. Null is ignored. */
QUENVER_API void QuenverInitDefaultAllocator(IAllocator* allocator);

#ifdef __cplusplus
}
#endif

#endif
