#pragma once

#include <DetourTileCacheBuilder.h>

namespace kiln {

// A bump-pointer arena for the tile cache's temporary buffers: blocks are
// never freed one by one, the whole arena is recycled at reset, and a request
// that does not fit fails instead of growing it. No alignment is applied.
class LinearAllocator : public dtTileCacheAlloc
{
public:
    explicit LinearAllocator(int capacity);
    ~LinearAllocator() override;

    LinearAllocator(const LinearAllocator&) = delete;
    LinearAllocator& operator=(const LinearAllocator&) = delete;

    // Replaces the arena; top and high stay as they are.
    void resize(int capacity);
    void reset() override;
    void* alloc(const size_t size) override;
    void free(void* ptr) override;

    int getCapacity() const { return _capacity; }
    int getTop() const { return _top; }
    int getHigh() const { return _high; }

private:
    unsigned char* _buffer;
    int _capacity;
    int _top;
    // The largest top seen at any reset.
    int _high;
};

} // namespace kiln
