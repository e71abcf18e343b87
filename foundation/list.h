// The containers every subsystem stores its objects in: List (a doubly linked list of values held
// by value in heap nodes), NamedList (values kept in step with name keys), ListCursor (the result
// of every lookup and insertion) and ByteBuffer (a block of bytes with a write position).
// Lookups never return bare pointers; callers test the cursor before using its node. Allocation
// failure is reported through the result and leaves the containers exactly as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

// Node allocation goes through here so tests can make it fail on purpose.
// After failNodeAllocations(n, after) the next `after` node allocations succeed and the n
// following ones fail; failNodeAllocations(0) switches failing off.
void failNodeAllocations(int n, int after = 0);
bool nodeAllocationShouldFail();

constexpr size_t maxNameLength = 123;  // longer names are refused by every named operation

template <class T> struct List;

template <class T> struct ListNode {
    T value;          // held by value; destroyed with the node
    uint8_t end = 0;  // 0 for every node that is in a list
    // 1: the node's storage belongs to a pool (a block of nodes) that frees it; erasing or
    // clearing such a node destroys it in place. Allocated nodes have 0.
    uint8_t pooled = 0;
    uint8_t unvisited = 0;  // 1 while forEachSafely has yet to visit the node
    ListNode* prev = nullptr;
    ListNode* next = nullptr;
    List<T>* owner = nullptr;  // the list the node is linked into
    explicit ListNode(const T& v) : value(v) {}
};

template <class T> struct ListCursor {
    uint8_t end = 1;              // 1: no node (past the end, not found, or failed)
    ListNode<T>* node = nullptr;  // null when end is 1
    bool valid() const { return end == 0 && node != nullptr; }
    T& operator*() const { return node->value; }
    T* operator->() const { return &node->value; }
};

template <class T> ListCursor<T> cursorOf(ListNode<T>* node) {
    ListCursor<T> c;
    if (node) {
        c.end = node->end;
        c.node = node;
    }
    return c;
}
template <class T> ListCursor<T> endCursor() { return ListCursor<T>{}; }

template <class T> struct List {
    ListNode<T>* first = nullptr;
    ListNode<T>* last = nullptr;
    uint32_t count = 0;
    // Bumped by every operation that links or unlinks a node, so a remembered node can be known
    // to be still in place (NamedList lookups). Never wraps in practice: 64 bits.
    uint64_t changes = 0;

    List() = default;
    List(const List& other) { copyFrom(other); }
    List& operator=(const List& other);
    ~List();
    // Deep copy; on allocation failure the copy holds what could be copied.
    void copyFrom(const List& other);
};

// Links a node that is in no list at the end of the list.
template <class T> void linkAtEnd(List<T>& list, ListNode<T>* node) {
    node->owner = &list;
    node->prev = list.last;
    node->next = nullptr;
    if (list.last)
        list.last->next = node;
    else
        list.first = node;
    list.last = node;
    list.count += 1;
    list.changes += 1;
}

template <class T> ListCursor<T> append(List<T>& list, const T& value) {
    if (nodeAllocationShouldFail()) return endCursor<T>();
    ListNode<T>* node = new (std::nothrow) ListNode<T>(value);
    if (!node) return endCursor<T>();
    linkAtEnd(list, node);
    return cursorOf(node);
}

// Unlinks a node from the list that owns it, without destroying it.
template <class T> void unlinkNode(List<T>& list, ListNode<T>* node) {
    if (node->prev)
        node->prev->next = node->next;
    else
        list.first = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list.last = node->prev;
    node->prev = node->next = nullptr;
    list.count -= 1;
    list.changes += 1;
}

// Ends a node that is in no list: freed, or destroyed in place when its pool owns its storage.
template <class T> void destroyNode(ListNode<T>* node) {
    if (node->pooled)
        node->~ListNode();
    else
        delete node;
}

template <class T> void erase(List<T>& list, ListCursor<T> cursor) {
    if (list.count == 0 || !cursor.valid()) return;
    unlinkNode(list, cursor.node);
    destroyNode(cursor.node);
}

template <class T> void clear(List<T>& list) {
    if (list.count == 0) return;
    for (ListNode<T>* n = list.first; n;) {
        ListNode<T>* next = n->next;
        destroyNode(n);
        n = next;
    }
    list.first = list.last = nullptr;
    list.count = 0;
    list.changes += 1;
}

template <class T> bool moveToEnd(List<T>& list, ListCursor<T> cursor) {
    if (!cursor.valid() || cursor.node->owner == &list) return false;
    ListNode<T>* node = cursor.node;
    if (node->owner) unlinkNode(*node->owner, node);
    linkAtEnd(list, node);
    return true;
}

// Relinks the n nodes of `from` from its first up to and including `through` at the end of `to`,
// in order. Their owner fields are the caller's to set (moveFirstToEnd sets them).
template <class T>
void spliceFirstToEnd(List<T>& to, List<T>& from, ListNode<T>* through, uint32_t n) {
    ListNode<T>* head = from.first;
    from.first = through->next;
    if (from.first)
        from.first->prev = nullptr;
    else
        from.last = nullptr;
    from.count -= n;
    from.changes += 1;
    head->prev = to.last;
    if (to.last)
        to.last->next = head;
    else
        to.first = head;
    through->next = nullptr;
    to.last = through;
    to.count += n;
    to.changes += 1;
}

// Moves the nodes of `from` from its first up to and including `through` to the end of `to`, in
// order, without copying or destroying a value: what moveToEnd(to, begin(from)) repeated until
// `through` has moved does, in one go. Returns how many moved; 0, changing nothing, when
// `through` is null or `to` is `from`. `through` must be a node of `from`.
template <class T> uint32_t moveFirstToEnd(List<T>& to, List<T>& from, ListNode<T>* through) {
    if (!through || &to == &from || !from.first) return 0;
    ListNode<T>* head = from.first;
    uint32_t n = 1;
    head->owner = &to;
    for (ListNode<T>* p = head; p != through; ++n) {
        p = p->next;
        p->owner = &to;
    }
    spliceFirstToEnd(to, from, through, n);
    return n;
}

template <class T> ListCursor<T> begin(const List<T>& list) { return cursorOf(list.first); }

// Calls visit(node) once for every node the list holds when the walk starts, in list order,
// where visit may add, erase, move or clear entries of the list (a callback run from a frame
// step): a node erased meanwhile is never visited or touched again, and nodes added meanwhile
// (even at the address of an erased one) wait for the next walk. After a change the walk goes
// on from the front, past the nodes already visited.
template <class T, class Visit> void forEachSafely(List<T>& list, Visit visit) {
    for (ListNode<T>* n = list.first; n; n = n->next) n->unvisited = 1;
    for (ListNode<T>* n = list.first; n;) {
        if (!n->unvisited) {
            n = n->next;
            continue;
        }
        n->unvisited = 0;
        const uint64_t before = list.changes;
        visit(n);
        n = list.changes == before ? n->next : list.first;
    }
}
template <class T> void advance(ListCursor<T>& cursor) {
    if (!cursor.valid()) return;
    cursor = cursorOf(cursor.node->next);
}

template <class T> void List<T>::copyFrom(const List& other) {
    for (ListNode<T>* n = other.first; n; n = n->next)
        if (!append(*this, n->value).valid()) return;
}
template <class T> List<T>& List<T>::operator=(const List& other) {
    if (this != &other) {
        clear(*this);
        copyFrom(other);
    }
    return *this;
}
template <class T> List<T>::~List() { clear(*this); }

// ---------------------------------------------------------------------------------------------
// NamedList

struct NameKey {
    char name[maxNameLength + 1];  // NUL-terminated; the remaining bytes are zero
    uint32_t tag;                  // compared together with the name; 0 when a lookup takes none
};

// Lookups of a NamedList remembered by the address of the name looked up, so a caller that passes
// the same name again and again (a literal, every frame) finds its entry without walking the
// lists. A remembered entry is used only while neither list has linked or unlinked a node since
// and its key still holds that name and tag; keys are written only by the operations below,
// never in place. Copies start with nothing remembered.
template <class T> struct NameMemo {
    struct Slot {
        const char* name = nullptr;        // the address the name was looked up by
        ListNode<NameKey>* key = nullptr;  // null: nothing remembered
        ListNode<T>* value = nullptr;
        // The sum of both lists' `changes` when remembered: each only ever grows, so the sum is
        // the same exactly when neither has moved.
        uint64_t changes = 0;
        uint64_t lookup = 0;  // lookupOf(tag, matchTag)
    };
    // The tag and whether it is matched, in one word.
    static uint64_t lookupOf(uint32_t tag, bool matchTag) {
        return uint64_t(tag) | uint64_t(matchTag) << 32;
    }
    static constexpr unsigned slotBits = 4;
    Slot slots[1u << slotBits];

    NameMemo() = default;
    NameMemo(const NameMemo&) {}
    NameMemo& operator=(const NameMemo&) {
        for (Slot& slot : slots) slot = Slot{};
        return *this;
    }
    Slot& slotFor(const char* name, uint32_t tag, bool matchTag) {
        const uint64_t key =
            uint64_t(uintptr_t(name)) ^ (uint64_t(tag) << 40) ^ (uint64_t(matchTag) << 63);
        return slots[(key * 0x9E3779B97F4A7C15ull) >> (64 - slotBits)];
    }
};

template <class T> struct NamedList {
    List<NameKey> keys;
    List<T> values;            // the i-th value belongs to the i-th key
    mutable NameMemo<T> memo;  // lookups only; never part of the list's contents

    NamedList() = default;
    NamedList(const NamedList& other) { copyPairs(other); }
    NamedList& operator=(const NamedList& other) {
        if (this == &other) return *this;
        clear(keys);
        clear(values);
        memo = other.memo;  // forgets what was remembered
        copyPairs(other);
        return *this;
    }
    // Deep copy, a key and its value together: when a node cannot be had the copy holds the
    // pairs copied so far, never a key without its value.
    void copyPairs(const NamedList& other) {
        const ListNode<NameKey>* k = other.keys.first;
        const ListNode<T>* v = other.values.first;
        for (; k && v; k = k->next, v = v->next) {
            ListCursor<NameKey> key = append(keys, k->value);
            if (!key.valid()) return;
            if (!append(values, v->value).valid()) {
                erase(keys, key);
                return;
            }
        }
    }
};

bool nameFits(const char* name);  // false for null and for names longer than maxNameLength

template <class T> void rememberEntry(const NamedList<T>& list, const char* name, uint32_t tag,
                                      bool matchTag, ListNode<NameKey>* key, ListNode<T>* value) {
    typename NameMemo<T>::Slot& slot = list.memo.slotFor(name, tag, matchTag);
    slot.name = name;
    slot.key = key;
    slot.value = value;
    slot.changes = list.keys.changes + list.values.changes;
    slot.lookup = NameMemo<T>::lookupOf(tag, matchTag);
}

// The entry found last time by this address, or null. While no node came or went it is still the
// first match, provided its key still holds the name (the address may hold other text by now);
// a key that does holds at most maxNameLength characters, so the name fits.
template <class T> ListNode<T>* rememberedEntry(const NamedList<T>& list, const char* name,
                                                uint32_t tag, bool matchTag,
                                                ListNode<NameKey>** keyOut) {
    const typename NameMemo<T>::Slot& slot = list.memo.slotFor(name, tag, matchTag);
    if (slot.name != name || !slot.key || slot.lookup != NameMemo<T>::lookupOf(tag, matchTag) ||
        slot.changes != list.keys.changes + list.values.changes)
        return nullptr;
    if (std::strcmp(slot.key->value.name, name) != 0 || (matchTag && slot.key->value.tag != tag))
        return nullptr;
    if (keyOut) *keyOut = slot.key;
    return slot.value;
}

// The value node paired with the first key that matches; tag is ignored when matchTag is false.
template <class T> ListCursor<T> findEntry(const NamedList<T>& list, const char* name, uint32_t tag,
                                           bool matchTag, ListNode<NameKey>** keyOut = nullptr) {
    if (ListNode<T>* remembered = rememberedEntry(list, name, tag, matchTag, keyOut))
        return cursorOf(remembered);
    ListNode<NameKey>* k = list.keys.first;
    ListNode<T>* v = list.values.first;
    for (; k && v && !k->end && !v->end; k = k->next, v = v->next) {
        if (std::strcmp(k->value.name, name) != 0) continue;
        if (matchTag && k->value.tag != tag) continue;
        if (keyOut) *keyOut = k;
        rememberEntry(list, name, tag, matchTag, k, v);
        return cursorOf(v);
    }
    return endCursor<T>();
}

template <class T> ListCursor<T> getOrCreate(NamedList<T>& list, const char* name, uint32_t tag,
                                             const T& defaultValue) {
    if (ListNode<T>* remembered = rememberedEntry(list, name, tag, true, nullptr))
        return cursorOf(remembered);
    if (!nameFits(name)) return endCursor<T>();
    ListCursor<T> hit = findEntry(list, name, tag, true);
    if (hit.valid()) return hit;
    NameKey key;
    std::memset(&key, 0, sizeof key);
    std::strcpy(key.name, name);
    key.tag = tag;
    ListCursor<NameKey> keyCursor = append(list.keys, key);
    if (!keyCursor.valid()) return endCursor<T>();
    ListCursor<T> valueCursor = append(list.values, defaultValue);
    if (!valueCursor.valid())
        erase(list.keys, keyCursor);  // keep keys and values in step
    else
        rememberEntry(list, name, tag, true, keyCursor.node, valueCursor.node);  // the only match
    return valueCursor;
}

template <class T> ListCursor<T> findByName(const NamedList<T>& list, const char* name) {
    if (ListNode<T>* remembered = rememberedEntry(list, name, 0, false, nullptr))
        return cursorOf(remembered);
    if (!nameFits(name)) return endCursor<T>();
    return findEntry(list, name, 0, false);
}

template <class T> ListCursor<T> eraseByName(NamedList<T>& list, const char* name, uint32_t tag) {
    if (!nameFits(name)) return endCursor<T>();
    ListNode<NameKey>* key = nullptr;
    ListCursor<T> hit = findEntry(list, name, tag, true, &key);
    if (hit.valid()) {
        erase(list.keys, cursorOf(key));
        erase(list.values, hit);
    }
    return endCursor<T>();
}

// For lists whose values are pointers: removes the first entry holding `pointer`.
template <class T> bool eraseByValue(NamedList<T>& list, T pointer) {
    ListNode<NameKey>* k = list.keys.first;
    ListNode<T>* v = list.values.first;
    for (; k && v; k = k->next, v = v->next) {
        if (v->value != pointer) continue;
        erase(list.keys, cursorOf(k));
        erase(list.values, cursorOf(v));
        return true;
    }
    return false;
}

template <class T> void moveAll(NamedList<T>& from, NamedList<T>& to) {
    if (&from == &to) return;  // already at the end of itself: nothing would ever move
    while (from.keys.first && from.values.first) {
        moveToEnd(to.keys, begin(from.keys));
        moveToEnd(to.values, begin(from.values));
    }
}

template <class T> void clear(NamedList<T>& list) {
    clear(list.keys);
    clear(list.values);
}

// ---------------------------------------------------------------------------------------------
// ByteBuffer: owns its block; copies are deep.

struct ByteBuffer {
    uint32_t capacity = 0;      // size of the block in bytes; 0 when there is none
    uint8_t* data = nullptr;    // the block, null when there is none
    uint8_t* cursor = nullptr;  // write position, from data to data + capacity

    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer& operator=(const ByteBuffer& other);
    ~ByteBuffer();
};

bool allocate(ByteBuffer& buffer, uint32_t n);  // false when n > 0 and no block could be had
void release(ByteBuffer& buffer);
void rewind(ByteBuffer& buffer);
uint32_t write(ByteBuffer& buffer, const void* source, uint32_t n);  // bytes written
