// The replacement of the global operator new and delete behind liveBlock: every block is
// recorded in a set that itself allocates with malloc, so the bookkeeping never recurses.
#include "tests/editor/live_blocks.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__. The test
// is nested because a compiler without __has_feature could not parse the inner condition.
#define CARTOGRAPH_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(CARTOGRAPH_ADDRESS_SANITIZER)
bool liveBlock(const void*) { return false; }
bool liveBlocksTracked() { return false; }
#else

namespace {

// Holds no state, so any instance may free what another allocated, and all compare equal. The
// converting constructor is needed because unordered_set rebinds the allocator to its own node and
// bucket types.
template <class T> struct MallocAllocator {
    using value_type = T;
    MallocAllocator() = default;
    template <class U> MallocAllocator(const MallocAllocator<U>&) {}
    T* allocate(size_t n) {
        void* p = std::malloc(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <class U> bool operator==(const MallocAllocator<U>&) const { return true; }
    template <class U> bool operator!=(const MallocAllocator<U>&) const { return false; }
};

using BlockSet = std::unordered_set<const void*, std::hash<const void*>, std::equal_to<const void*>,
                                    MallocAllocator<const void*>>;

std::mutex& blockMutex() {
    static std::mutex mutex;
    return mutex;
}
BlockSet& blocks() {
    // A plain new here would enter the replaced operator new, which calls blocks() again while
    // this static is still being initialised. Leaving the set alive lets deletes during static
    // destruction still use it.
    static BlockSet* set = new (std::malloc(sizeof(BlockSet))) BlockSet();  // never destroyed
    return *set;
}

void* allocateBlock(size_t n) {
    // malloc(0) may return null, which operator new would take for a failure, so an empty request
    // gets one byte.
    void* p = std::malloc(n ? n : 1);
    if (!p) return nullptr;
    std::lock_guard<std::mutex> lock(blockMutex());
    blocks().insert(p);
    return p;
}

void freeBlock(void* p) {
    if (!p) return;
    {
        // The record goes before the memory does: once freed, the address could be handed to
        // another thread and recorded again, and a late erase would drop that new block's entry.
        std::lock_guard<std::mutex> lock(blockMutex());
        blocks().erase(p);
    }
    std::free(p);
}

}  // namespace

bool liveBlock(const void* block) {
    std::lock_guard<std::mutex> lock(blockMutex());
    return blocks().count(block) != 0;
}
bool liveBlocksTracked() { return true; }

void* operator new(size_t n) {
    void* p = allocateBlock(n);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocateBlock(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocateBlock(n); }
void operator delete(void* p) noexcept { freeBlock(p); }
void operator delete[](void* p) noexcept { freeBlock(p); }
void operator delete(void* p, size_t) noexcept { freeBlock(p); }
void operator delete[](void* p, size_t) noexcept { freeBlock(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { freeBlock(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { freeBlock(p); }

#endif
