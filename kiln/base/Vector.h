/*
 * Wraps std::vector so that the reference counts of Ref objects follow the container's contents.
 * Each slot accounts for one retain, so an object stored twice is retained twice and needs two
 * releases. Copying retains every element again, whereas moving hands the slots over without
 * touching any count. Methods that only reorder elements leave the counts alone as well. Since
 * elements are dereferenced to count them, the pointers stored must not be null.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "base/Ref.h"

namespace kiln {

// Ordered container of Ref-derived pointers that owns one reference per
// held occurrence: inserting retains, removing releases.
template <class T>
class Vector
{
public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;
    using reverse_iterator = typename std::vector<T>::reverse_iterator;
    using const_reverse_iterator = typename std::vector<T>::const_reverse_iterator;

    static_assert(std::is_pointer<T>::value, "kiln::Vector holds pointers");
    static_assert(std::is_convertible<T, const Ref*>::value, "kiln::Vector elements derive from kiln::Ref");

    Vector() = default;

    // Only reserves storage; the size stays 0. The capacity must not be negative, because the cast
    // to size_t would turn -1 into a huge request.
    explicit Vector(int64_t capacity)
    {
        reserve(capacity);
    }

    Vector(const Vector& other)
        : _data(other._data)
    {
        addRefForAllObjects();
    }

    // The moved-from std::vector is empty, so the other destructor releases nothing and the
    // references change owner.
    Vector(Vector&& other) noexcept
        : _data(std::move(other._data))
    {
    }

    ~Vector()
    {
        clear();
    }

    Vector& operator=(const Vector& other)
    {
        // Without this check, self-assignment would clear the source before copying it.
        if (this != &other)
        {
            clear();
            _data = other._data;
            addRefForAllObjects();
        }
        return *this;
    }

    Vector& operator=(Vector&& other) noexcept
    {
        if (this != &other)
        {
            clear();
            // clear() keeps the allocated buffer; swapping with an empty temporary frees it before
            // the other buffer is taken over.
            std::vector<T>().swap(_data);
            _data = std::move(other._data);
            other._data.clear();
        }
        return *this;
    }

    iterator begin() { return _data.begin(); }
    const_iterator begin() const { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator end() const { return _data.end(); }
    const_iterator cbegin() const { return _data.cbegin(); }
    const_iterator cend() const { return _data.cend(); }
    reverse_iterator rbegin() { return _data.rbegin(); }
    const_reverse_iterator rbegin() const { return _data.rbegin(); }
    reverse_iterator rend() { return _data.rend(); }
    const_reverse_iterator rend() const { return _data.rend(); }

    void reserve(int64_t n) { _data.reserve(static_cast<size_t>(n)); }
    int64_t capacity() const { return static_cast<int64_t>(_data.capacity()); }
    int64_t size() const { return static_cast<int64_t>(_data.size()); }
    bool empty() const { return _data.empty(); }
    int64_t max_size() const { return static_cast<int64_t>(_data.max_size()); }

    // Index of the first occurrence, -1 when absent.
    int64_t getIndex(T object) const
    {
        auto it = std::find(_data.begin(), _data.end(), object);
        return it == _data.end() ? -1 : static_cast<int64_t>(it - _data.begin());
    }

    // Compares pointers and gives end() when the object is absent.
    const_iterator find(T object) const { return std::find(_data.begin(), _data.end(), object); }
    iterator find(T object) { return std::find(_data.begin(), _data.end(), object); }

    // The index is not range-checked and must lie between 0 and size() - 1. The pointer is
    // returned without an extra retain, so a caller that keeps it past its removal must retain it.
    T at(int64_t index) const { return _data[static_cast<size_t>(index)]; }
    T front() const { return _data.front(); }
    T back() const { return _data.back(); }

    bool contains(T object) const
    {
        return std::find(_data.begin(), _data.end(), object) != _data.end();
    }

    // Compares pointers slot by slot, not the objects: the same two objects in a different order
    // are unequal.
    bool equals(const Vector& other) const
    {
        return _data == other._data;
    }

    // Retains only after the push has succeeded, so a failed allocation leaves the count
    // unchanged.
    void pushBack(T object)
    {
        _data.push_back(object);
        object->retain();
    }

    void pushBack(const Vector<T>& other)
    {
        for (const auto& object : other)
        {
            _data.push_back(object);
            object->retain();
        }
    }

    // The index may run from 0 to size(), where size() appends.
    void insert(int64_t index, T object)
    {
        _data.insert(_data.begin() + index, object);
        object->retain();
    }

    // The container must not be empty. The slot is removed before the release, so a destructor run
    // by the last release no longer finds the object here.
    void popBack()
    {
        T last = _data.back();
        _data.pop_back();
        last->release();
    }

    // Does nothing when the object is absent. With removeAll, {a, b, a} minus a leaves {b} and
    // releases a twice; otherwise only the first a goes.
    void eraseObject(T object, bool removeAll = false)
    {
        if (removeAll)
        {
            for (auto it = _data.begin(); it != _data.end();)
            {
                if (*it == object)
                {
                    // erase() already returns the following element, so the iterator advances only
                    // in the other branch; otherwise adjacent duplicates would be skipped.
                    it = _data.erase(it);
                    object->release();
                }
                else
                {
                    ++it;
                }
            }
        }
        else
        {
            auto it = std::find(_data.begin(), _data.end(), object);
            if (it != _data.end())
            {
                _data.erase(it);
                object->release();
            }
        }
    }

    // Returns the iterator after the removed element. The position must refer to an element, so
    // end() is not allowed.
    iterator erase(iterator position)
    {
        (*position)->release();
        return _data.erase(position);
    }

    iterator erase(iterator first, iterator last)
    {
        for (auto it = first; it != last; ++it)
            (*it)->release();
        return _data.erase(first, last);
    }

    iterator erase(int64_t index)
    {
        auto it = std::next(begin(), index);
        (*it)->release();
        return _data.erase(it);
    }

    // Releases once per slot, duplicates included, and keeps the capacity for reuse.
    void clear()
    {
        for (auto it = _data.begin(); it != _data.end(); ++it)
            (*it)->release();
        _data.clear();
    }

    // Both objects must be held, since an index of -1 is no valid slot. With duplicates, the first
    // occurrences trade places.
    void swap(T object1, T object2)
    {
        int64_t index1 = getIndex(object1);
        int64_t index2 = getIndex(object2);
        std::swap(_data[static_cast<size_t>(index1)], _data[static_cast<size_t>(index2)]);
    }

    void swap(int64_t index1, int64_t index2)
    {
        std::swap(_data[static_cast<size_t>(index1)], _data[static_cast<size_t>(index2)]);
    }

    // Retain first, so replacing an element by itself keeps it alive.
    void replace(int64_t index, T object)
    {
        object->retain();
        _data[static_cast<size_t>(index)]->release();
        _data[static_cast<size_t>(index)] = object;
    }

    void reverse() { std::reverse(_data.begin(), _data.end()); }

    void shrinkToFit() { _data.shrink_to_fit(); }

private:
    // For use right after raw pointers were copied into _data; a second call would add references
    // that nothing releases.
    void addRefForAllObjects()
    {
        for (const auto& object : _data)
            object->retain();
    }

    std::vector<T> _data;
};

} // namespace kiln
