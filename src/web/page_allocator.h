// An allocator of whole, page-aligned pages, for buffers that come and go with a
// connection's activity. Internal to src/web.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace web {

inline constexpr std::size_t kPageBytes = 4096;

// A buffer freed by this allocator leaves whole free pages behind, which malloc_trim gives
// back to the system; a buffer that shares its pages with small objects allocated beside it
// keeps them resident after it is freed.
template <class T>
struct PageAllocator {
  using value_type = T;

  PageAllocator() = default;
  template <class U>
  PageAllocator(const PageAllocator<U>&) noexcept {}  // NOLINT: allocators convert implicitly

  T* allocate(std::size_t count) {
    std::size_t bytes = (count * sizeof(T) + kPageBytes - 1) / kPageBytes * kPageBytes;
    void* pages = std::aligned_alloc(kPageBytes, bytes);
    if (pages == nullptr) throw std::bad_alloc();
    return static_cast<T*>(pages);
  }
  void deallocate(T* pages, std::size_t) noexcept { std::free(pages); }

  friend bool operator==(const PageAllocator&, const PageAllocator&) { return true; }
};

}  // namespace web
