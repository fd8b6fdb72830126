// PropNode.h: the records of the tree: one component (property, method or list entry) and one list.
#pragma once

#include "platform/proplib/PropValue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qxprop {

// Attribute groups. A node of a list that is not derived holds every group; a node of a derived list holds only the
// groups written there (its overrides) and takes the others from the node at the same index of the base list.
enum Field : uint32_t {
    kFValues = 1u << 0,
    kFMax = 1u << 1,
    kFMin = 1u << 2,
    kFStep = 1u << 3,
    kFDefault = 1u << 4,
    kFDict = 1u << 5,
    kFFlags = 1u << 6,
    kFDoc = 1u << 7,
    kFText25 = 1u << 8,
    kFText31 = 1u << 9,
    kFText48 = 1u << 10,
    kFRepr = 1u << 11,
    kFPointer = 1u << 12,
    kFCount40 = 1u << 13,
    kFAttr64 = 1u << 14,
    kFCallback = 1u << 15,
    kFFormat = 1u << 16,
    kFAll = 0x1FFFFu
};

enum class Kind { Property, Method, List };

// Index into Node::limits for the special value indices -1..-4.
inline int LimitSlot(int index) { return -index - 1; }
inline uint32_t LimitField(int index) { return kFMax << LimitSlot(index); }

struct CallbackObj;

// One component. For a list component the attributes live in the list's own `self` node; the entry in the parent
// holds only the kind, the name and the ID of the child list.
struct Node {
    Kind kind = Kind::Property;
    std::string name;
    int type = 0;             // value type of a property, list type of a list
    uint32_t mask = 0;        // attribute groups held here
    bool localOrigin = false; // created in this list (shadows the base), not an override

    // kFValues
    std::vector<Val> values;
    // kFMax, kFMin, kFStep, kFDefault
    Val limits[4];
    bool limitSet[4] = {false, false, false, false};
    bool defaultTaken = false;  // the implicit default has been taken from the first write
    // kFDict
    std::vector<DictEntry> dict;
    // kFFlags and the other attribute groups
    int flags = 0;
    std::string doc, text25, text31, text48;
    std::string format;  // kFFormat: the display format the property was created with, empty when it has none
    int repr = 0;
    void* pointer = nullptr;
    int64_t count40 = 0;
    int64_t attr64 = 0;
    CallbackObj* callback = nullptr;

    // Not inherited through the mask: handlers are collected over the whole chain; stamps, suspension and pending
    // notifications belong to this node only.
    std::vector<QxHandle> handlers;
    int64_t stamp = 0;
    bool suspended = false;
    std::vector<QxHandle> pending;

    // Methods.
    QxMethodFn fn = nullptr;
    std::vector<QxValRecord> inst;

    // List entries: the ID of the list this entry holds.
    uint16_t child = 0;
};

// The entries of one list by index: a sparse array (most lists are dense and short), with the part of the
// std::map interface the tree uses.
class EntryTable {
public:
    struct Item {
        uint16_t first;
        std::unique_ptr<Node>& second;
    };
    class iterator {
    public:
        iterator(const EntryTable* t, size_t i, bool skip) : m_t(t), m_i(i)
        {
            if (skip) Skip();
        }
        Item operator*() const { return Item{static_cast<uint16_t>(m_i), m_t->m_slots[m_i]}; }
        const Item* operator->() const
        {
            m_item.emplace(**this);
            return &*m_item;
        }
        iterator& operator++()
        {
            ++m_i;
            Skip();
            return *this;
        }
        bool operator==(const iterator& o) const { return m_i == o.m_i; }
        bool operator!=(const iterator& o) const { return m_i != o.m_i; }

    private:
        void Skip()
        {
            while (m_i < m_t->m_slots.size() && !m_t->m_slots[m_i]) ++m_i;
        }
        const EntryTable* m_t;
        size_t m_i;
        mutable std::optional<Item> m_item;
    };

    iterator begin() const { return iterator(this, 0, true); }
    iterator end() const { return iterator(this, m_slots.size(), false); }
    iterator find(uint16_t idx) const { return idx < m_slots.size() && m_slots[idx] ? iterator(this, idx, false) : end(); }
    Node* Get(uint16_t idx) const { return idx < m_slots.size() ? m_slots[idx].get() : nullptr; }
    size_t count(uint16_t idx) const { return Get(idx) ? 1 : 0; }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // The highest index in use, -1 when empty.
    int Last() const
    {
        for (size_t k = m_slots.size(); k > 0; --k)
            if (m_slots[k - 1]) return static_cast<int>(k - 1);
        return -1;
    }
    // The lowest index in use above idx (idx -1: the first), -1 when there is none.
    int NextAfter(int idx) const
    {
        for (size_t k = static_cast<size_t>(idx + 1); k < m_slots.size(); ++k)
            if (m_slots[k]) return static_cast<int>(k);
        return -1;
    }
    void emplace(uint16_t idx, std::unique_ptr<Node> n)
    {
        if (idx >= m_slots.size()) m_slots.resize(static_cast<size_t>(idx) + 1);
        if (!m_slots[idx]) ++m_count;
        m_slots[idx] = std::move(n);
    }
    void erase(uint16_t idx)
    {
        if (idx < m_slots.size() && m_slots[idx]) {
            m_slots[idx].reset();
            --m_count;
        }
    }

private:
    mutable std::vector<std::unique_ptr<Node>> m_slots;
    size_t m_count = 0;
};

// One list: its own attributes, its entries by index, and its place in the tree and among derived lists.
struct List {
    uint16_t id = 0;
    Node self;                 // kind List; the list's attributes
    uint16_t base = 0;         // list this one is derived from, 0 when none
    std::vector<uint16_t> derived;
    QxHandle owner = -1;       // handle of the entry that holds this list, -1 while not inserted
    EntryTable entries;
};

// A callback object: a function with its instance records.
struct CallbackObj {
    QxCallbackFn fn = nullptr;
    std::vector<QxValRecord> inst;
};

}  // namespace qxprop
