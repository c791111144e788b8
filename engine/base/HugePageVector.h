#pragma once

#include "base/ZeroedArray.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

namespace hv {

/// A growing array of trivially copyable T for a large build's working tables (a load's queue of folders,
/// its sibling-name table): while small it lives in the heap; from 256 KiB on, in whole huge pages
/// (ZeroedArray::inHugePages), so that filling it costs one fault per 2 MiB instead of one per 4 KiB where
/// each first touch of a page is dear (a guest on shadow page tables). Growth doubles the capacity (at
/// least to the next whole huge page) and copies, as std::vector does. Owns its storage; neither copied
/// nor moved.
template <typename T>
class HugePageVector {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "the heap's storage is aligned for T");

public:
    HugePageVector() = default;
    HugePageVector(const HugePageVector&) = delete;
    HugePageVector& operator=(const HugePageVector&) = delete;

    [[nodiscard]] size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] T& operator[](size_t i) { return m_data[i]; }
    [[nodiscard]] const T& operator[](size_t i) const { return m_data[i]; }

    /// Throws std::bad_alloc when the storage cannot grow; the array is then as it was.
    void push_back(const T& value) {
        if (m_size == m_capacity) [[unlikely]]
            grow(m_size + 1, true);
        m_data[m_size++] = value;
    }
    /// Empties the array; its storage stays for what comes next.
    void clear() { m_size = 0; }
    /// `count` copies of `value` in place of the contents. Throws std::bad_alloc.
    void assign(size_t count, const T& value) {
        m_size = 0;
        if (count > m_capacity) grow(count, false);
        std::fill_n(m_data, count, value);
        m_size = count;
    }

private:
    /// Past this a table is worth a zeroed huge page: 64 faults of 4 KiB cost more than zeroing 2 MiB.
    static constexpr size_t hugeFromBytes = size_t(256) << 10;

    void grow(size_t atLeast, bool keep) {
        const size_t count = std::max({atLeast, 2 * m_capacity, size_t(16)});
        const size_t bytes = count * sizeof(T);
        std::unique_ptr<std::byte[]> heap;
        ZeroedArray<std::byte> huge;
        T* data;
        size_t capacity;
        if (bytes < hugeFromBytes) {
            heap = std::make_unique_for_overwrite<std::byte[]>(bytes);
            data = reinterpret_cast<T*>(heap.get());
            capacity = count;
        } else {
            const size_t rounded = (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
            huge = ZeroedArray<std::byte>::inHugePages(rounded);
            data = reinterpret_cast<T*>(huge.get());
            capacity = rounded / sizeof(T);
        }
        if (keep && m_size > 0) std::memcpy(static_cast<void*>(data), m_data, m_size * sizeof(T));
        m_heap = std::move(heap);
        m_huge = std::move(huge);
        m_data = data;
        m_capacity = capacity;
    }

    std::unique_ptr<std::byte[]> m_heap;
    ZeroedArray<std::byte> m_huge;
    T* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

} // namespace hv
