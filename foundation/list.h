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
    T value;                 // held by value; destroyed with the node
    uint8_t end = 0;         // 0 for every node that is in a list
    ListNode* prev = nullptr;
    ListNode* next = nullptr;
    List<T>* owner = nullptr;  // the list the node is linked into
    explicit ListNode(const T& v) : value(v) {}
};

template <class T> struct ListCursor {
    uint8_t end = 1;                 // 1: no node (past the end, not found, or failed)
    ListNode<T>* node = nullptr;     // null when end is 1
    bool valid() const { return end == 0 && node != nullptr; }
    T& operator*() const { return node->value; }
    T* operator->() const { return &node->value; }
};

template <class T> ListCursor<T> cursorOf(ListNode<T>* node) {
    ListCursor<T> c;
    if (node) { c.end = node->end; c.node = node; }
    return c;
}
template <class T> ListCursor<T> endCursor() { return ListCursor<T>{}; }

template <class T> struct List {
    ListNode<T>* first = nullptr;
    ListNode<T>* last = nullptr;
    uint32_t count = 0;

    List() = default;
    List(const List& other) { copyFrom(other); }
    List& operator=(const List& other);
    ~List();
    // Deep copy; on allocation failure the copy holds what could be copied.
    void copyFrom(const List& other);
};

template <class T> ListCursor<T> append(List<T>& list, const T& value) {
    if (nodeAllocationShouldFail()) return endCursor<T>();
    ListNode<T>* node = new (std::nothrow) ListNode<T>(value);
    if (!node) return endCursor<T>();
    node->owner = &list;
    node->prev = list.last;
    if (!list.first) list.first = list.last = node;
    else { list.last->next = node; list.last = node; }
    list.count += 1;
    return cursorOf(node);
}

// Unlinks a node from the list that owns it, without destroying it.
template <class T> void unlinkNode(List<T>& list, ListNode<T>* node) {
    if (node->prev) node->prev->next = node->next; else list.first = node->next;
    if (node->next) node->next->prev = node->prev; else list.last = node->prev;
    node->prev = node->next = nullptr;
    list.count -= 1;
}

template <class T> void erase(List<T>& list, ListCursor<T> cursor) {
    if (list.count == 0 || !cursor.valid()) return;
    unlinkNode(list, cursor.node);
    delete cursor.node;
}

template <class T> void clear(List<T>& list) {
    if (list.count == 0) return;
    for (ListNode<T>* n = list.first; n;) {
        ListNode<T>* next = n->next;
        delete n;
        n = next;
    }
    list.first = list.last = nullptr;
    list.count = 0;
}

template <class T> bool moveToEnd(List<T>& list, ListCursor<T> cursor) {
    if (!cursor.valid() || cursor.node->owner == &list) return false;
    ListNode<T>* node = cursor.node;
    if (node->owner) unlinkNode(*node->owner, node);
    node->prev = list.last;
    if (list.last) list.last->next = node;
    list.last = node;
    if (!list.first) list.first = node;
    list.count += 1;
    node->owner = &list;
    return true;
}

template <class T> ListCursor<T> begin(const List<T>& list) { return cursorOf(list.first); }
template <class T> void advance(ListCursor<T>& cursor) {
    if (!cursor.valid()) return;
    cursor = cursorOf(cursor.node->next);
}

template <class T> void List<T>::copyFrom(const List& other) {
    for (ListNode<T>* n = other.first; n; n = n->next)
        if (!append(*this, n->value).valid()) return;
}
template <class T> List<T>& List<T>::operator=(const List& other) {
    if (this != &other) { clear(*this); copyFrom(other); }
    return *this;
}
template <class T> List<T>::~List() { clear(*this); }

// ---------------------------------------------------------------------------------------------
// NamedList

struct NameKey {
    char name[maxNameLength + 1];  // NUL-terminated; the remaining bytes are zero
    uint32_t tag;                  // compared together with the name; 0 when a lookup takes none
};

template <class T> struct NamedList {
    List<NameKey> keys;
    List<T> values;   // the i-th value belongs to the i-th key
};

bool nameFits(const char* name);   // false for null and for names longer than maxNameLength

// The value node paired with the first key that matches; tag is ignored when matchTag is false.
template <class T>
ListCursor<T> findEntry(const NamedList<T>& list, const char* name, uint32_t tag, bool matchTag,
                        ListNode<NameKey>** keyOut = nullptr) {
    ListNode<NameKey>* k = list.keys.first;
    ListNode<T>* v = list.values.first;
    for (; k && v && !k->end && !v->end; k = k->next, v = v->next) {
        if (std::strcmp(k->value.name, name) != 0) continue;
        if (matchTag && k->value.tag != tag) continue;
        if (keyOut) *keyOut = k;
        return cursorOf(v);
    }
    return endCursor<T>();
}

template <class T>
ListCursor<T> getOrCreate(NamedList<T>& list, const char* name, uint32_t tag, const T& defaultValue) {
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
    if (!valueCursor.valid()) erase(list.keys, keyCursor);  // keep keys and values in step
    return valueCursor;
}

template <class T> ListCursor<T> findByName(const NamedList<T>& list, const char* name) {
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

bool allocate(ByteBuffer& buffer, uint32_t n);   // false when n > 0 and no block could be had
void release(ByteBuffer& buffer);
void rewind(ByteBuffer& buffer);
uint32_t write(ByteBuffer& buffer, const void* source, uint32_t n);  // bytes written
