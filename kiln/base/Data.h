#pragma once

#include <sys/types.h>

namespace kiln {

// An owned byte buffer. The bytes come from malloc and go back with free, so
// buffers can be handed to and taken from C libraries without copying.
// Passed by value; moves hand the buffer over.
class Data
{
public:
    // A shared empty buffer. Constant-initialised, so it is usable from any
    // static initialiser.
    static const Data Null;

    constexpr Data() noexcept : _bytes(nullptr), _size(0) {}
    Data(const Data& other);
    Data(Data&& other) noexcept;
    ~Data();

    Data& operator=(const Data& other);
    Data& operator=(Data&& other) noexcept;

    // The bytes, still owned by this Data; null when empty.
    unsigned char* getBytes() const { return _bytes; }
    // The byte count; 0 when empty.
    ssize_t getSize() const { return _size; }

    // Replaces the contents with a copy of size bytes. The bytes may lie
    // inside this Data's own buffer. A size of 0 or less, a null source or a
    // failed allocation leaves the Data empty.
    void copy(const unsigned char* bytes, ssize_t size);
    // Adopts a malloc-ed buffer without copying; this Data will free it.
    void fastSet(unsigned char* bytes, ssize_t size);
    void clear();
    bool isNull() const { return _bytes == nullptr || _size == 0; }

private:
    void takeFrom(Data& other) noexcept;

    unsigned char* _bytes;
    ssize_t _size;
};

static_assert(sizeof(ssize_t) == 8, "Data sizes are signed 64-bit counts");

} // namespace kiln
