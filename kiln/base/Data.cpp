#include "base/Data.h"

#include <cstdlib>
#include <cstring>

#include "base/Log.h"

namespace kiln {

const Data Data::Null{};

Data::Data(const Data& other) : Data()
{
    copy(other._bytes, other._size);
}

Data::Data(Data&& other) noexcept : Data()
{
    takeFrom(other);
}

Data::~Data()
{
    clear();
}

Data& Data::operator=(const Data& other)
{
    if (this != &other)
        copy(other._bytes, other._size);
    return *this;
}

Data& Data::operator=(Data&& other) noexcept
{
    if (this != &other)
    {
        clear();
        takeFrom(other);
    }
    return *this;
}

void Data::copy(const unsigned char* bytes, ssize_t size)
{
    // The source may be this Data's own buffer: copy out before freeing it.
    unsigned char* fresh = nullptr;
    if (size > 0 && bytes != nullptr)
    {
        fresh = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
        if (fresh == nullptr)
            log("Data::copy: cannot allocate %lld bytes", static_cast<long long>(size));
        else
            std::memcpy(fresh, bytes, static_cast<size_t>(size));
    }
    clear();
    if (fresh != nullptr)
    {
        _bytes = fresh;
        _size = size;
    }
}

void Data::fastSet(unsigned char* bytes, ssize_t size)
{
    // Callers hand buffers only to an empty Data; should one hold bytes
    // anyway, they are freed rather than leaked.
    if (_bytes != bytes)
        std::free(_bytes);
    _bytes = bytes;
    _size = size;
}

void Data::clear()
{
    std::free(_bytes);
    _bytes = nullptr;
    _size = 0;
}

void Data::takeFrom(Data& other) noexcept
{
    _bytes = other._bytes;
    _size = other._size;
    other._bytes = nullptr;
    other._size = 0;
}

} // namespace kiln
