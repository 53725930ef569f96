/*
 * Stores a stroke's records in fixed-size blocks taken from a process-wide pool, which clear(),
 * assignment and destruction give them back to. add() writes into the last block, calling
 * newBlock() when it is full and codeOf() when the pair differs from the previous record's;
 * number() then finds or assigns the pair's code. For parallel writing, pairs are numbered first,
 * extend() makes the room and put() fills it. The mutex guards the pool, not the members of a
 * single object.
 */
#include "labelling/seg_records.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Spare blocks are kept up to this many bytes; beyond, they are freed.
constexpr std::size_t kSpareBytes = std::size_t(64) << 20;

std::mutex& spareLock()
{
    static auto* m = new std::mutex;  // outlives every static holder of records
    return *m;
}

uint64_t keyOf(int32_t type, int32_t old_type)
{
    // Going through uint32_t stops a negative old_type from sign-extending over the upper half:
    // (1, -1) gives 0x00000001FFFFFFFF.
    return uint64_t(uint32_t(type)) << 32 | uint32_t(old_type);
}

}  // namespace

seg_records::seg_records(const seg_records& other)
{
    copyFrom(other);
}

seg_records& seg_records::operator=(const seg_records& other)
{
    if (this != &other) {
        clear();
        copyFrom(other);
    }
    return *this;
}

seg_records::seg_records(seg_records&& other) noexcept
    : blocks_(std::move(other.blocks_)), last_(other.last_), fill_(other.fill_), size_(other.size_),
      pairs_(std::move(other.pairs_)), codes_(std::move(other.codes_)), overflow_(std::move(other.overflow_)),
      lastType_(other.lastType_), lastOld_(other.lastOld_), lastCode_(other.lastCode_)
{
    // A moved-from map may still hold entries, and a code left there would point into an emptied
    // pair table, so the source is cleared explicitly.
    other.blocks_.clear();
    other.pairs_.clear();
    other.codes_.clear();
    other.overflow_.clear();
    other.last_ = nullptr;
    other.fill_ = kBlock;
    other.size_ = 0;
    other.lastCode_ = kOverflow;
}

seg_records& seg_records::operator=(seg_records&& other) noexcept
{
    if (this != &other) {
        clear();
        std::swap(blocks_, other.blocks_);
        std::swap(last_, other.last_);
        std::swap(fill_, other.fill_);
        std::swap(size_, other.size_);
        std::swap(pairs_, other.pairs_);
        std::swap(codes_, other.codes_);
        std::swap(overflow_, other.overflow_);
        std::swap(lastType_, other.lastType_);
        std::swap(lastOld_, other.lastOld_);
        std::swap(lastCode_, other.lastCode_);
    }
    return *this;
}

seg_records::~seg_records()
{
    clear();
}

void seg_records::clear()
{
    giveBack(blocks_);
    last_ = nullptr;
    // A full count with no block makes the next add() fetch one before it writes through last_.
    fill_ = kBlock;
    size_ = 0;
    pairs_.clear();
    codes_.clear();
    overflow_.clear();
    lastCode_ = kOverflow;
}

void seg_records::copyFrom(const seg_records& other)
{
    for (const std::unique_ptr<Block>& b : other.blocks_) {
        blocks_.push_back(takeBlock());
        std::memcpy(blocks_.back().get(), b.get(), sizeof(Block));
    }
    last_ = blocks_.empty() ? nullptr : blocks_.back().get();
    fill_ = other.fill_;
    size_ = other.size_;
    pairs_ = other.pairs_;
    codes_ = other.codes_;
    overflow_ = other.overflow_;
    lastType_ = other.lastType_;
    lastOld_ = other.lastOld_;
    lastCode_ = other.lastCode_;
}

uint16_t seg_records::number(int32_t type, int32_t old_type)
{
    const auto found = codes_.find(keyOf(type, old_type));
    if (found != codes_.end())
        return found->second;
    if (pairs_.size() >= kOverflow)
        return kOverflow;
    // Codes are places in pairs_, at most 65534, so a real one never equals kOverflow.
    const auto code = static_cast<uint16_t>(pairs_.size());
    pairs_.push_back({type, old_type});
    codes_.emplace(keyOf(type, old_type), code);
    return code;
}

uint16_t seg_records::codeOf(int32_t type, int32_t old_type)
{
    const uint16_t code = number(type, old_type);
    // add() raises size_ only after this call, so size_ is still the new record's index, the key
    // record() looks up.
    if (code == kOverflow)
        overflow_[size_] = {type, old_type};
    lastType_ = type;
    lastOld_ = old_type;
    // Storing kOverflow here sends the next add() back through codeOf() even for the same pair, so
    // each overflowing record gets its own entry.
    lastCode_ = code;
    return code;
}

std::size_t seg_records::extend(std::size_t count, int32_t lastType, int32_t lastOld)
{
    const std::size_t first = size_;
    if (count == 0)
        return first;
    const std::size_t total = size_ + count;
    // Rounds up: 16380 records plus 10 make 16390, which need 2 blocks, and the second then holds
    // 6.
    const std::size_t blocks = (total + kBlock - 1) >> kBlockShift;
    blocks_.reserve(blocks);
    while (blocks_.size() < blocks)
        blocks_.push_back(takeBlock());
    last_ = blocks_.back().get();
    fill_ = total - (blocks - 1) * kBlock;
    size_ = total;
    const auto found = codes_.find(keyOf(lastType, lastOld));
    lastType_ = lastType;
    lastOld_ = lastOld;
    lastCode_ = found != codes_.end() ? found->second : kOverflow;
    return first;
}

void seg_records::newBlock()
{
    blocks_.push_back(takeBlock());
    last_ = blocks_.back().get();
    fill_ = 0;
}

std::size_t seg_records::bytes() const
{
    // An estimate: each map node is counted as its key, its value and two pointers, without the
    // bucket arrays.
    return blocks_.size() * sizeof(Block) + pairs_.capacity() * sizeof(Pair) +
           codes_.size() * (sizeof(uint64_t) + sizeof(uint16_t) + 2 * sizeof(void*)) +
           overflow_.size() * (sizeof(std::size_t) + sizeof(Pair) + 2 * sizeof(void*));
}

std::vector<std::unique_ptr<seg_records::Block>>& seg_records::spare()
{
    // Never destroyed: records held by static objects may go after it would.
    static auto* blocks = new std::vector<std::unique_ptr<Block>>;
    return *blocks;
}

std::unique_ptr<seg_records::Block> seg_records::takeBlock()
{
    {
        std::lock_guard<std::mutex> lock(spareLock());
        if (!spare().empty()) {
            std::unique_ptr<Block> b = std::move(spare().back());
            spare().pop_back();
            return b;
        }
    }
    // Left uninitialised: every record is written before it is read.
    return std::unique_ptr<Block>(new Block);
}

void seg_records::giveBack(std::vector<std::unique_ptr<Block>>& blocks)
{
    {
        std::lock_guard<std::mutex> lock(spareLock());
        // A block is 16384 * 6 = 98304 bytes, so 682 blocks fit in 64 MiB.
        const std::size_t room = kSpareBytes / sizeof(Block);
        while (!blocks.empty() && spare().size() < room) {
            spare().push_back(std::move(blocks.back()));
            blocks.pop_back();
        }
    }
    // Whatever the pool had no room for is freed here, outside the lock.
    blocks.clear();
}

std::size_t seg_records::spareBlocks()
{
    std::lock_guard<std::mutex> lock(spareLock());
    return spare().size();
}
