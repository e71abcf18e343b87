// Allocation failure on demand for the GUI's tests and fuzzer: the binary that links
// failing_new.cpp replaces the global operator new (every form), so a test can make the
// standard containers inside the toolkit run out of memory at a chosen allocation.
#pragma once

// After failNewAfter(n) with n >= 0 the next n allocations by operator new succeed and every one
// after them fails (throwing std::bad_alloc, or null for the nothrow forms) until failNewAfter(-1).
void failNewAfter(long n);
// How many allocations have been refused since the last failNewAfter.
long refusedNews();

// While one is in scope operator new does not fail; the countdown goes on where it was after.
struct NewFailuresPaused {
    long saved;
    NewFailuresPaused();
    ~NewFailuresPaused();
    NewFailuresPaused(const NewFailuresPaused&) = delete;
    NewFailuresPaused& operator=(const NewFailuresPaused&) = delete;
};
