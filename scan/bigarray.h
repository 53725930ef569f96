// The scan's big per-point arrays: one block of plain records that starts
// zeroed without being written, so that a reader can fill it from many
// threads and the kernel zeroes each page where it is first touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <type_traits>
#include <utility>

namespace ptxtext {

// Zeroed memory for bytes bytes: fresh anonymous pages for big blocks
// (aligned to, and asking for, huge pages where the system has them), calloc
// otherwise. Throws std::bad_alloc.
void* zeroed_block(std::size_t bytes);
void free_block(void* p, std::size_t bytes);

// What the program needs for each grid position of an open scan, about: its
// record and the view built from it. Measured with labelled intensity scans
// of 10 M and 30 M positions (0.9 and 2.3 GB at their peak).
constexpr double bytes_per_position = 72;

// Whether bytes more can be had: no more than the process's address-space
// and data limits leave, nor than the memory and swap the system has free.
bool memory_allows(double bytes);

// A vector-like array of trivially copyable records, all bytes zero when
// created, whatever the type's members say.
template <class T> class record_array {
    static_assert(std::is_trivially_copyable<T>::value, "records are copied as bytes");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    record_array() = default;
    record_array(const record_array& o)
    {
        if (o.size_) {
            grow(o.size_);
            std::memcpy(static_cast<void*>(data_), o.data_, o.size_ * sizeof(T));
            size_ = o.size_;
        }
    }
    record_array(record_array&& o) noexcept { swap(o); }
    record_array& operator=(record_array o) noexcept
    {
        swap(o);
        return *this;
    }
    ~record_array() { free_block(data_, cap_ * sizeof(T)); }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return cap_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& front() { return data_[0]; }
    T& back() { return data_[size_ - 1]; }
    const T& front() const { return data_[0]; }
    const T& back() const { return data_[size_ - 1]; }

    // Drops every record and gives the memory back.
    void clear() { record_array().swap(*this); }
    // n records with every byte zero, in fresh memory.
    void reset_zeroed(std::size_t n)
    {
        clear();
        grow(n);
        size_ = n;
    }
    void resize(std::size_t n)
    {
        if (n > cap_)
            grow(n);
        if (n > size_)
            std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
        size_ = n;
    }
    void assign(std::size_t n, const T& v)
    {
        reset_zeroed(n);
        for (std::size_t i = 0; i < n; ++i)
            data_[i] = v;
    }
    void reserve(std::size_t n)
    {
        if (n > cap_)
            grow(n);
    }
    void push_back(const T& v)
    {
        if (size_ == cap_)
            grow(cap_ < 8 ? 16 : cap_ * 2);
        data_[size_++] = v;
    }
    template <class... A> T& emplace_back(A&&... a)
    {
        push_back(T{std::forward<A>(a)...});
        return back();
    }
    void swap(record_array& o) noexcept
    {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(cap_, o.cap_);
    }

private:
    void grow(std::size_t n)
    {
        T* fresh = static_cast<T*>(zeroed_block(n * sizeof(T)));
        if (size_)
            std::memcpy(static_cast<void*>(fresh), data_, size_ * sizeof(T));
        free_block(data_, cap_ * sizeof(T));
        data_ = fresh;
        cap_ = n;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t cap_ = 0;
};

}  // namespace ptxtext
