// SPDX-License-Identifier: Apache-2.0
// Counts the heap allocations of a whole benchmark program: replaces
// operator new and (with glibc) the C heap's malloc family. Include it in
// exactly one source file of the program.
#ifndef XAMO_BENCH_XDNN_COUNTING_ALLOCATOR_H
#define XAMO_BENCH_XDNN_COUNTING_ALLOCATOR_H

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__GLIBC__)
// glibc lets a program replace the malloc family; the originals stay
// reachable under their __libc_ names.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
}
#endif

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

#if defined(__GLIBC__)
extern "C" {
void* malloc(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
}
#define XDNN_BENCH_NEW_COUNTED_IN_MALLOC 1
#endif

void* operator new(std::size_t size) {
#if !defined(XDNN_BENCH_NEW_COUNTED_IN_MALLOC)
  g_allocations.fetch_add(1, std::memory_order_relaxed);
#endif
  void* p = malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }

#endif  // XAMO_BENCH_XDNN_COUNTING_ALLOCATOR_H
