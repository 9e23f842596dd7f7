#pragma once
// Memory for the big arrays that a fresh process fills at once (a loaded scan, a picture's
// buffers). Filling them is mostly first-touch page faults; transparent huge pages take one fault
// per 2 MiB instead of one per 4 KiB where the system offers them.

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace zarfo::core {

inline constexpr std::size_t hugePageBytes = std::size_t{2} << 20;

// Asks for huge pages over the whole huge pages that lie inside [data, data + bytes). Only advice:
// nothing changes when the system has them off or refuses.
void preferHugePages(void* data, std::size_t bytes);

// Hands the whole pages inside [data, data + bytes) back to the system at once; they read as zeros
// afterwards. For memory that nothing reads again before it is freed.
void releasePages(void* data, std::size_t bytes);

// std::allocator, except that a block of at least one huge page starts on a huge page and is
// advised to take huge pages before anything touches it.
template <class T>
struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::allocator_traits<std::allocator<T>>::max_size(std::allocator<T>{}))
            throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < hugePageBytes) return std::allocator<T>{}.allocate(n);
        void* p = ::operator new(bytes, std::align_val_t{hugePageBytes});
        preferHugePages(p, bytes);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < hugePageBytes)
            std::allocator<T>{}.deallocate(p, n);
        else
            ::operator delete(p, std::align_val_t{hugePageBytes});
    }

    template <class U>
    bool operator==(const HugePageAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using HugeVector = std::vector<T, HugePageAllocator<T>>;

}  // namespace zarfo::core
