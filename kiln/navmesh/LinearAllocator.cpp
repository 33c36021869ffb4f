/*
 * Hands out consecutive slices of one block taken from Detour's allocator, so a pointer from alloc
 * is good only until the next reset or resize.
 */
#include "navmesh/LinearAllocator.h"

#include <cstdint>

#include <DetourAlloc.h>

namespace kiln {

LinearAllocator::LinearAllocator(int capacity)
    : _buffer(nullptr)
    , _capacity(0)
    , _top(0)
    , _high(0)
{
    resize(capacity);
}

LinearAllocator::~LinearAllocator()
{
    dtFree(_buffer);
}

void LinearAllocator::resize(int capacity)
{
    dtFree(_buffer);
    _buffer = capacity > 0 ? static_cast<unsigned char*>(dtAlloc(capacity, DT_ALLOC_PERM)) : nullptr;
    _capacity = _buffer ? capacity : 0;
}

void LinearAllocator::reset()
{
    if (_top > _high)
        _high = _top;
    _top = 0;
}

void* LinearAllocator::alloc(const size_t size)
{
    // Summed in 64 bits, so top plus size cannot overflow an int: with capacity 100 and top 90, 10
    // bytes fit and 11 return null.
    if (!_buffer || static_cast<uint64_t>(_top) + size > static_cast<uint64_t>(_capacity))
        return nullptr;
    unsigned char* block = _buffer + _top;
    _top += static_cast<int>(size);
    return block;
}

void LinearAllocator::free(void* /*ptr*/)
{
}

} // namespace kiln
