// qx::HeapArray: an owning holder of an array on the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace qx {

// An array of T with its element count, zero-initialised, freed when the holder goes. Growing (Resize) does not
// keep the contents. Movable, not copyable; owned by its user, no lock.
template <typename T>
class HeapArray {
public:
    HeapArray() = default;
    explicit HeapArray(uint64_t count) { Resize(count); }
    HeapArray(HeapArray&& other) noexcept : count_(std::exchange(other.count_, 0)), data_(std::move(other.data_)) {}
    HeapArray& operator=(HeapArray&& other) noexcept {
        count_ = std::exchange(other.count_, 0);
        data_ = std::move(other.data_);
        return *this;
    }
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;

    // Replaces the array by a new zero-initialised one of count elements (none for 0).
    void Resize(uint64_t count) {
        data_ = count != 0 ? std::make_unique<T[]>(static_cast<size_t>(count)) : nullptr;
        count_ = count;
    }
    // Resizes only when the array holds fewer than count elements.
    void Reserve(uint64_t count) {
        if (count_ < count)
            Resize(count);
    }
    uint64_t Size() const { return count_; }
    T* Get() { return data_.get(); }
    const T* Get() const { return data_.get(); }
    T& operator[](size_t index) { return data_[index]; }
    const T& operator[](size_t index) const { return data_[index]; }

private:
    uint64_t count_ = 0;
    std::unique_ptr<T[]> data_;
};

} // namespace qx
