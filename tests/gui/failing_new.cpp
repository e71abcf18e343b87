// The replacement of the global operator new and delete behind failNewAfter: blocks come from
// malloc (aligned ones from posix_memalign) and go back to free, so every form pairs with every
// delete, and a countdown decides when they stop coming.
#include "tests/gui/failing_new.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Every form of new funnels into one function that checks the countdown before it touches the
// heap. The throwing forms add a wrapper that turns null into std::bad_alloc, and the nothrow
// forms return the null as it is. The countdown and the refusal tally are shared by the whole
// program, so allocations made by any code use them up.
long allowed = -1;  // allocations left before they fail; -1: none fail
long refused = 0;

// With allowed at 2, two calls take it to 1 and then 0, and the third is refused. A null from
// malloc itself still uses up a count but does not raise refused.
void* allocate(size_t n, size_t alignment) {
    if (allowed == 0) {
        ++refused;
        return nullptr;
    }
    if (allowed > 0) --allowed;
    // malloc(0) may return null, which callers would take for a failure.
    if (n == 0) n = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(n);
    void* p = nullptr;
    // Alignments reaching this point exceed that of max_align_t, which satisfies posix_memalign's
    // minimum of a pointer's size.
    return posix_memalign(&p, alignment, n) == 0 ? p : nullptr;
}

void* allocateOrThrow(size_t n, size_t alignment) {
    void* p = allocate(n, alignment);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void failNewAfter(long n) {
    allowed = n < 0 ? -1 : n;
    refused = 0;
}
long refusedNews() { return refused; }

// Nested pauses work: the inner one saves and restores -1, and the outer one brings back the
// count. A failNewAfter called inside the scope loses its countdown when the scope ends.
NewFailuresPaused::NewFailuresPaused() : saved(allowed) { allowed = -1; }
NewFailuresPaused::~NewFailuresPaused() { allowed = saved; }

void* operator new(size_t n) { return allocateOrThrow(n, 0); }
void* operator new[](size_t n) { return allocateOrThrow(n, 0); }
// Calls allocate directly, because an exception leaving a noexcept function would end the program.
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new(size_t n, std::align_val_t a) { return allocateOrThrow(n, size_t(a)); }
void* operator new[](size_t n, std::align_val_t a) { return allocateOrThrow(n, size_t(a)); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, size_t(a));
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, size_t(a));
}
// free ignores null, so deleting a null pointer does nothing.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
// Size and alignment go unused, since free needs only the pointer, even for posix_memalign blocks.
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
