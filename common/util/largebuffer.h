#pragma once
// Buffers of many megabytes that are filled once, such as the figures of
// every session of a simulation. Each page of a fresh buffer costs a page
// fault when first touched, which on a virtual machine costs more than
// filling it; on Linux the kernel is asked to back such a buffer with
// transparent huge pages (it takes the advice in its "always" and "madvise"
// modes), one fault per 2 MiB. Elsewhere, or when the kernel declines,
// nothing changes.

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vardane {

// Advises the kernel that the whole pages of [data, data + bytes) may be
// huge pages. Advice only: the memory and its contents are as before.
inline void AdviseHugePages(const void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t kHugePage = size_t(2) << 20;
    if (data == nullptr || bytes < kHugePage) return;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Room for `n` elements in the empty `v`, advised as above.
template <typename T>
void ReserveLarge(std::vector<T>& v, size_t n) {
    v.reserve(n);
    AdviseHugePages(v.data(), n * sizeof(T));
}

// `n` value-initialised elements in the empty `v`, in room advised as above.
template <typename T>
void ResizeLarge(std::vector<T>& v, size_t n) {
    ReserveLarge(v, n);
    v.resize(n);
}

}  // namespace vardane
