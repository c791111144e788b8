#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace hv {

inline constexpr size_t hugePageBytes = size_t(2) << 20;

/// Maps `bytes` (a multiple of hugePageBytes) of zeroed memory aligned to a huge page and advised as huge
/// pages, so that the kernel may back every 2 MiB with one page. The caller unmaps exactly that range.
/// Throws std::bad_alloc when the mapping cannot be made.
[[nodiscard]] inline uint8_t* mapInHugePages(size_t bytes) {
    // Mapped with room to spare, then trimmed to the boundary.
    void* p =
        ::mmap(nullptr, bytes + hugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<uint8_t*>(p);
    const size_t head = (hugePageBytes - reinterpret_cast<uintptr_t>(start) % hugePageBytes) % hugePageBytes;
    if (head != 0) ::munmap(start, head);
    if (head != hugePageBytes) ::munmap(start + head + bytes, hugePageBytes - head);
    (void)::madvise(start + head, bytes, MADV_HUGEPAGE);
    return start + head;
}

/// An array of `count` zero-filled T straight from the kernel (an anonymous private mapping): pages that are
/// never touched cost neither memory nor time, so a large table that is mostly unused stays cheap. T must be
/// valid when all its bytes are zero (pointers, integers). Owns its mapping; move-only.
template <typename T>
class ZeroedArray {
public:
    ZeroedArray() = default;
    /// Throws std::bad_alloc when the mapping cannot be made.
    explicit ZeroedArray(size_t count) : m_bytes(count * sizeof(T)) {
        if (m_bytes == 0) return;
        void* p = ::mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        m_data = static_cast<T*>(p);
    }
    /// The same, for an array that is filled all over at once: when it is whole 2 MiB huge pages, it is
    /// aligned to them and advised as such, so that the kernel may back it with one page for every 2 MiB.
    [[nodiscard]] static ZeroedArray inHugePages(size_t count) {
        const size_t bytes = count * sizeof(T);
        if (bytes == 0 || bytes % hugePageBytes != 0) return ZeroedArray(count);
        ZeroedArray array;
        array.m_data = reinterpret_cast<T*>(mapInHugePages(bytes));
        array.m_bytes = bytes;
        return array;
    }
    ~ZeroedArray() { reset(); }
    ZeroedArray(ZeroedArray&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_bytes(std::exchange(other.m_bytes, 0)) {}
    ZeroedArray& operator=(ZeroedArray&& other) noexcept {
        if (this != &other) {
            reset();
            m_data = std::exchange(other.m_data, nullptr);
            m_bytes = std::exchange(other.m_bytes, 0);
        }
        return *this;
    }
    ZeroedArray(const ZeroedArray&) = delete;
    ZeroedArray& operator=(const ZeroedArray&) = delete;

    [[nodiscard]] T& operator[](size_t i) const { return m_data[i]; }
    [[nodiscard]] T* get() const { return m_data; }
    explicit operator bool() const { return m_data != nullptr; }
    /// Unmaps the array; it is empty afterwards.
    void reset() {
        if (m_data) ::munmap(m_data, m_bytes);
        m_data = nullptr;
        m_bytes = 0;
    }

private:
    T* m_data = nullptr;
    size_t m_bytes = 0;
};

} // namespace hv
