#pragma once

#include <cstddef>
#include <unordered_map>

namespace kiln {

// Pointer-keyed map whose walk visits the elements in the order in which
// they were added. The caller owns the elements; each element carries its
// own order links (`orderPrev`, `orderNext`), so a walk can take the
// successor of an element after work that added or removed other elements.
template <class Element>
class InsertionOrderedMap
{
public:
    Element* find(const void* key) const
    {
        auto it = _index.find(key);
        return it == _index.end() ? nullptr : it->second;
    }

    // The key must not be present yet.
    void append(const void* key, Element* element)
    {
        element->orderPrev = _tail;
        element->orderNext = nullptr;
        if (_tail)
            _tail->orderNext = element;
        else
            _head = element;
        _tail = element;
        _index[key] = element;
    }

    // Unlinks the element of the key; the element itself is left to the caller.
    void erase(const void* key)
    {
        auto it = _index.find(key);
        if (it == _index.end())
            return;
        Element* element = it->second;
        _index.erase(it);
        if (element->orderPrev)
            element->orderPrev->orderNext = element->orderNext;
        else
            _head = element->orderNext;
        if (element->orderNext)
            element->orderNext->orderPrev = element->orderPrev;
        else
            _tail = element->orderPrev;
        element->orderPrev = nullptr;
        element->orderNext = nullptr;
    }

    Element* first() const { return _head; }
    bool empty() const { return _head == nullptr; }
    size_t size() const { return _index.size(); }

private:
    std::unordered_map<const void*, Element*> _index;
    Element* _head = nullptr;
    Element* _tail = nullptr;
};

} // namespace kiln
