/*
 * Replaces the global operator new and delete so that a test can learn how many allocations a
 * stretch of code makes. The operator new forms lead to counted_alloc, which adds to a shared
 * counter while a shared flag is up and then takes memory from the C library; the delete forms
 * hand it back with free. Start zeroes the counter and raises the flag, and stop lowers the flag
 * and reads the counter. Both are atomics because any thread may allocate in between.
 */
#include "support/allocation_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
// Constant initialisation makes both atomics valid before dynamic initialisation begins, so static
// constructors elsewhere can already allocate through the operators below.
std::atomic<bool> g_count_allocs{false};
std::atomic<long> g_allocs{0};
}  // namespace

// ThreadSanitizer's runtime defines the allocation functions itself, so the counter stands down
// under it (the allocation test then skips).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZARVO_NO_ALLOCATION_COUNTER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
// GCC announces the sanitizer through this macro; the __has_feature test above serves Clang.
#define ZARVO_NO_ALLOCATION_COUNTER 1
#endif

#ifndef ZARVO_NO_ALLOCATION_COUNTER
// Every form of the global allocation functions is replaced, so nothing allocates past the
// count and every pointer is freed by the allocator that made it. Kept out of line: inlined into
// callers, GCC mistakes the malloc/free pairs for mismatches.
namespace {
// Returns null on failure, which suits the nothrow forms as it is. The request is counted before
// memory is sought, so a failed one counts as well.
void* counted_alloc(std::size_t size, std::size_t alignment) noexcept {
    if (g_count_allocs.load(std::memory_order_relaxed)) g_allocs.fetch_add(1);
    // malloc(0) may return null, which the throwing forms would take for exhausted memory;
    // operator new has to give a real pointer even for zero bytes.
    if (size == 0) size = 1;
    // malloc already guarantees this alignment. A stricter one, such as 64 where max_align_t needs
    // 16, goes to posix_memalign, whose memory free also accepts.
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    void* p = nullptr;
    return ::posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}
// Turns the null of counted_alloc into the exception that the plain and aligned throwing forms
// must raise.
void* counted_alloc_or_throw(std::size_t size, std::size_t alignment) {
    if (void* p = counted_alloc(size, alignment)) return p;
    throw std::bad_alloc();
}
constexpr std::size_t kPlain = alignof(std::max_align_t);
}  // namespace

__attribute__((noinline)) void* operator new(std::size_t size) {
    return counted_alloc_or_throw(size, kPlain);
}
__attribute__((noinline)) void* operator new[](std::size_t size) {
    return counted_alloc_or_throw(size, kPlain);
}
__attribute__((noinline)) void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted_alloc(size, kPlain);
}
__attribute__((noinline)) void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted_alloc(size, kPlain);
}
__attribute__((noinline)) void* operator new(std::size_t size, std::align_val_t a) {
    return counted_alloc_or_throw(size, static_cast<std::size_t>(a));
}
__attribute__((noinline)) void* operator new[](std::size_t size, std::align_val_t a) {
    return counted_alloc_or_throw(size, static_cast<std::size_t>(a));
}
__attribute__((noinline)) void* operator new(std::size_t size, std::align_val_t a,
                                             const std::nothrow_t&) noexcept {
    return counted_alloc(size, static_cast<std::size_t>(a));
}
__attribute__((noinline)) void* operator new[](std::size_t size, std::align_val_t a,
                                               const std::nothrow_t&) noexcept {
    return counted_alloc(size, static_cast<std::size_t>(a));
}
// free needs neither size nor alignment and ignores null, so all the delete forms below can drop
// their extra arguments.
__attribute__((noinline)) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::align_val_t,
                                               const std::nothrow_t&) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::align_val_t,
                                                 const std::nothrow_t&) noexcept {
    std::free(p);
}
#endif

namespace zarvo::test {

bool allocation_counter_available() {
#ifdef ZARVO_NO_ALLOCATION_COUNTER
    return false;
#else
    return true;
#endif
}

// The counter is cleared before the flag goes up; the other way round, an allocation on another
// thread could be counted and then wiped.
void start_counting_allocations() {
    g_allocs = 0;
    g_count_allocs = true;
}

// Lowering the flag first keeps allocations that begin afterwards out of the result. In a build
// without the replaced operators nothing adds to the counter, so the result is 0.
long stop_counting_allocations() {
    g_count_allocs = false;
    return g_allocs.load();
}

}  // namespace zarvo::test
