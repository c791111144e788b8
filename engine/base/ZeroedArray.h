#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace hv {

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
        constexpr size_t huge = size_t(2) << 20;
        const size_t bytes = count * sizeof(T);
        if (bytes == 0 || bytes % huge != 0) return ZeroedArray(count);
        // Mapped with room to spare, then trimmed to the boundary.
        void* p = ::mmap(nullptr, bytes + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        auto* start = static_cast<char*>(p);
        const size_t head = (huge - reinterpret_cast<uintptr_t>(start) % huge) % huge;
        if (head != 0) ::munmap(start, head);
        if (head != huge) ::munmap(start + head + bytes, huge - head);
        (void)::madvise(start + head, bytes, MADV_HUGEPAGE);
        ZeroedArray array;
        array.m_data = reinterpret_cast<T*>(start + head);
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
