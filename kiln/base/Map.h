/*
 * Wraps std::unordered_map so that the reference counts of the stored objects follow the entries.
 * Each path that adds an entry retains its object, and each path that drops one releases it; moves
 * hand the references over without touching a count. Lookups return borrowed pointers, so a caller
 * that keeps an object beyond its entry must retain it.
 */
#pragma once

#include <cstddef>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/Ref.h"

namespace kiln {

// Hash map whose values are Ref-derived pointers, each owning one reference.
// Keys are plain copies and are never retained.
template <class K, class V>
class Map
{
public:
    using RefMap = std::unordered_map<K, V>;
    using iterator = typename RefMap::iterator;
    using const_iterator = typename RefMap::const_iterator;

    static_assert(std::is_pointer<V>::value, "kiln::Map values are pointers");
    static_assert(std::is_convertible<V, const Ref*>::value, "kiln::Map values derive from kiln::Ref");

    Map() = default;

    explicit Map(size_t capacity)
    {
        _data.reserve(capacity);
    }

    Map(const Map& other)
        : _data(other._data)
    {
        // The copied table holds the same pointers, so each object needs a further reference for
        // this map.
        addRefForAllObjects();
    }

    Map(Map&& other) noexcept
        : _data(std::move(other._data))
    {
    }

    ~Map()
    {
        clear();
    }

    Map& operator=(const Map& other)
    {
        if (this != &other)
        {
            // Objects that both maps hold survive this, because the other map still has its own
            // references.
            clear();
            _data = other._data;
            addRefForAllObjects();
        }
        return *this;
    }

    Map& operator=(Map&& other) noexcept
    {
        if (this != &other)
        {
            clear();
            _data = std::move(other._data);
            // A moved-from table may still hold entries. They are dropped without a release, since
            // their references now belong to this map.
            other._data.clear();
        }
        return *this;
    }

    void reserve(size_t capacity) { _data.reserve(capacity); }
    size_t bucketCount() const { return _data.bucket_count(); }
    size_t size() const { return _data.size(); }
    bool empty() const { return _data.empty(); }

    std::vector<K> keys() const
    {
        std::vector<K> result;
        result.reserve(_data.size());
        for (const auto& entry : _data)
            result.push_back(entry.first);
        return result;
    }

    // Scans the whole map, since values are not indexed; an object stored under several keys
    // yields all of them.
    std::vector<K> keys(V object) const
    {
        std::vector<K> result;
        for (const auto& entry : _data)
        {
            if (entry.second == object)
                result.push_back(entry.first);
        }
        return result;
    }

    // The value under the key, or null when absent.
    V at(const K& key) const
    {
        auto it = _data.find(key);
        return it == _data.end() ? nullptr : it->second;
    }

    const_iterator find(const K& key) const { return _data.find(key); }
    iterator find(const K& key) { return _data.find(key); }

    // Retains the new value before releasing a replaced one, so inserting the
    // stored object again under its own key keeps it alive.
    void insert(const K& key, V object)
    {
        // The object must not be null, so a null from at() means that the key is absent.
        object->retain();
        // emplace does not overwrite, so an entry under the same key has to go first.
        erase(key);
        _data.emplace(key, object);
    }

    // The position must refer to an entry, not to end(). The returned iterator is the next entry,
    // so a walk can erase as it goes.
    iterator erase(const_iterator position)
    {
        position->second->release();
        return _data.erase(position);
    }

    size_t erase(const K& key)
    {
        auto it = _data.find(key);
        if (it == _data.end())
            return 0;
        it->second->release();
        _data.erase(it);
        return 1;
    }

    void erase(const std::vector<K>& keys)
    {
        // Keys that are not present are skipped.
        for (const auto& key : keys)
            erase(key);
    }

    void clear()
    {
        for (auto& entry : _data)
            entry.second->release();
        _data.clear();
    }

    iterator begin() { return _data.begin(); }
    const_iterator begin() const { return _data.begin(); }
    const_iterator cbegin() const { return _data.cbegin(); }
    iterator end() { return _data.end(); }
    const_iterator end() const { return _data.end(); }
    const_iterator cend() const { return _data.cend(); }

private:
    void addRefForAllObjects()
    {
        for (auto& entry : _data)
            entry.second->retain();
    }

    RefMap _data;
};

} // namespace kiln
