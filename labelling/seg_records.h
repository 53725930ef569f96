// The undo records of one stroke, in labelling order, at about 6 bytes a
// record instead of 12. A stroke asks for one class or a few and meets few
// old ones, so each distinct (class, old class) pair is kept once in a table
// and a record holds its point and its pair's number. Records go into
// blocks of fixed size: a stroke of millions of points never copies what it
// already holds, and blocks a dropped stroke lets go of are used again by
// the next (already mapped, so no page faults).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

struct pt_id {
    int32_t idx;       // shown-point index
    int32_t type;      // class index the point was asked to take
    int32_t old_type;  // class index it had just before
    bool operator==(const pt_id& o) const { return idx == o.idx && type == o.type && old_type == o.old_type; }
};

class seg_records {
public:
    static constexpr int kBlockShift = 14;
    static constexpr std::size_t kBlock = std::size_t(1) << kBlockShift;

    seg_records() = default;
    seg_records(const seg_records& other);
    seg_records& operator=(const seg_records& other);
    seg_records(seg_records&& other) noexcept;
    seg_records& operator=(seg_records&& other) noexcept;
    ~seg_records();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    void push_back(const pt_id& r) { add(r.idx, r.type, r.old_type); }
    void add(int32_t idx, int32_t type, int32_t old_type)
    {
        if (fill_ == kBlock)
            newBlock();
        Block& b = *last_;
        b.idx[fill_] = idx;
        b.code[fill_] = lastCode_ != kOverflow && type == lastType_ && old_type == lastOld_ ? lastCode_
                                                                                    : codeOf(type, old_type);
        ++fill_;
        ++size_;
    }

    pt_id operator[](std::size_t i) const
    {
        const Block& b = *blocks_[i >> kBlockShift];
        const std::size_t k = i & (kBlock - 1);
        return record(i, b.idx[k], b.code[k]);
    }
    pt_id back() const { return (*this)[size_ - 1]; }

    // Every record in order, and last first; faster than indexing.
    template <class F> void forEach(F f) const
    {
        std::size_t i = 0;
        for (const std::unique_ptr<Block>& b : blocks_) {
            const std::size_t n = std::min(kBlock, size_ - i);
            for (std::size_t k = 0; k < n; ++k, ++i)
                f(record(i, b->idx[k], b->code[k]));
        }
    }
    // The records [begin, end) in order: a share of them for one thread.
    template <class F> void forEachIn(std::size_t begin, std::size_t end, F f) const
    {
        for (std::size_t i = begin; i < end;) {
            const Block& b = *blocks_[i >> kBlockShift];
            const std::size_t k0 = i & (kBlock - 1);
            const std::size_t k1 = std::min(kBlock, k0 + (end - i));
            for (std::size_t k = k0; k < k1; ++k, ++i)
                f(record(i, b.idx[k], b.code[k]));
        }
    }
    template <class F> void forEachReverse(F f) const
    {
        for (std::size_t i = size_; i-- > 0;) {
            const Block& b = *blocks_[i >> kBlockShift];
            const std::size_t k = i & (kBlock - 1);
            f(record(i, b.idx[k], b.code[k]));
        }
    }

    // Empties the records; their blocks go back for any stroke to use.
    void clear();

    // A record's pair number when the table is full.
    static constexpr uint16_t kOverflow = 0xFFFF;
    // The number add() gives the pair (type, old_type), given now when it is
    // new (so numbered in the order the pairs are first asked for);
    // kOverflow when the table is full.
    uint16_t number(int32_t type, int32_t old_type);
    // Room for count more records, made at once so that several threads can
    // write them with put(i, ...) for i from the first new index (returned)
    // on; every pair they use must be numbered before. The last one's pair
    // is (lastType, lastOld), which add() reuses next.
    std::size_t extend(std::size_t count, int32_t lastType, int32_t lastOld);
    void put(std::size_t i, int32_t idx, uint16_t code)
    {
        Block& b = *blocks_[i >> kBlockShift];
        const std::size_t k = i & (kBlock - 1);
        b.idx[k] = idx;
        b.code[k] = code;
    }

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = pt_id;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = pt_id;

        const_iterator() = default;
        const_iterator(const seg_records* r, std::size_t i) : r_(r), i_(i) {}
        pt_id operator*() const { return (*r_)[i_]; }
        pt_id operator[](difference_type d) const { return (*r_)[i_ + static_cast<std::size_t>(d)]; }
        const_iterator& operator++() { ++i_; return *this; }
        const_iterator operator++(int) { const_iterator t = *this; ++i_; return t; }
        const_iterator& operator--() { --i_; return *this; }
        const_iterator operator--(int) { const_iterator t = *this; --i_; return t; }
        const_iterator& operator+=(difference_type d) { i_ += static_cast<std::size_t>(d); return *this; }
        const_iterator& operator-=(difference_type d) { i_ -= static_cast<std::size_t>(d); return *this; }
        const_iterator operator+(difference_type d) const { return const_iterator(r_, i_ + static_cast<std::size_t>(d)); }
        const_iterator operator-(difference_type d) const { return const_iterator(r_, i_ - static_cast<std::size_t>(d)); }
        difference_type operator-(const const_iterator& o) const
        {
            return static_cast<difference_type>(i_) - static_cast<difference_type>(o.i_);
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }
        bool operator!=(const const_iterator& o) const { return i_ != o.i_; }
        bool operator<(const const_iterator& o) const { return i_ < o.i_; }

    private:
        const seg_records* r_ = nullptr;
        std::size_t i_ = 0;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size_); }

    // Bytes held for the records (blocks, pair table, overflow).
    std::size_t bytes() const;

    // Blocks kept for reuse, process-wide (at most about 64 MB' worth).
    static std::size_t spareBlocks();

private:
    struct Block {
        int32_t idx[kBlock];
        uint16_t code[kBlock];
    };
    struct Pair {
        int32_t type, old_type;
    };
    // With the table full (a stroke would need more than 65 535 distinct
    // pairs) a record's pair is kept beside the record's place.
    pt_id record(std::size_t i, int32_t idx, uint16_t code) const
    {
        if (code != kOverflow)
            return pt_id{idx, pairs_[code].type, pairs_[code].old_type};
        const Pair& p = overflow_.at(i);
        return pt_id{idx, p.type, p.old_type};
    }
    uint16_t codeOf(int32_t type, int32_t old_type);
    void newBlock();
    void copyFrom(const seg_records& other);
    static std::vector<std::unique_ptr<Block>>& spare();
    static std::unique_ptr<Block> takeBlock();
    static void giveBack(std::vector<std::unique_ptr<Block>>& blocks);

    std::vector<std::unique_ptr<Block>> blocks_;
    Block* last_ = nullptr;
    std::size_t fill_ = kBlock;  // records in the last block
    std::size_t size_ = 0;
    std::vector<Pair> pairs_;
    std::unordered_map<uint64_t, uint16_t> codes_;  // pair -> its number
    std::unordered_map<std::size_t, Pair> overflow_;
    int32_t lastType_ = 0, lastOld_ = 0;
    uint16_t lastCode_ = kOverflow;  // the last record's pair; kOverflow: none to reuse
};
