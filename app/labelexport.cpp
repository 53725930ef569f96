/*
 * Writes one text line per grid position, walking a ShownMap that gives each position the index of
 * its shown point or a negative number. Labels go through a table of ready-made lines, one per
 * class, collected in a block before they reach the output; heights are formatted one by one. Both
 * open the output first and commit it last, and a return in between leaves the commit undone.
 */
#include "app/labelexport.h"

#include "classes/classify.h"
#include "scan/ptx.h"
#include "scan/textout.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int noReturn = -20;

// One "%d 0\n" line, kept ready for a class.
struct Line {
    char text[24];
    std::size_t size;
    explicit Line(int id) { size = static_cast<std::size_t>(std::snprintf(text, sizeof text, "%d 0\n", id)); }
};

// Collects lines in a block and hands it to the output when full, so the
// per-position cost is one copy of a few bytes.
class Block {
public:
    explicit Block(ptxtext::output& out) : out_(out) {}
    ~Block() { flush(); }
    // Copies all 24 bytes whatever the line's length, a fixed size being cheap to copy, but
    // advances by the real length: "-20 0" with its newline moves used_ by 6, and the next line
    // overwrites the rest. The room test therefore counts the full 24.
    void add(const Line& l)
    {
        if (used_ + sizeof l.text > sizeof buf_)
            flush();
        std::memcpy(buf_ + used_, l.text, sizeof l.text);
        used_ += l.size;
    }
    void flush()
    {
        out_.put(buf_, used_);
        used_ = 0;
    }

private:
    ptxtext::output& out_;
    char buf_[1 << 16];
    std::size_t used_ = 0;
};

}  // namespace

ShownMap validPositions(ptx_master& scan)
{
    std::vector<uint64_t> words = ShownMap::emptyWords(scan.rows, scan.cols);
    for (int r = 0; r < scan.rows; ++r) {
        for (int c = 0; c < scan.cols; ++c) {
            double* p = nullptr;
            scan.get_pt(r, c, p);
            // One bit per position, row by row: with 100 columns, row 2, column 5 is position 205,
            // so bit 13 of word 3.
            const std::size_t pos = static_cast<std::size_t>(r) * static_cast<std::size_t>(scan.cols) + c;
            if (p)
                words[pos >> 6] |= uint64_t(1) << (pos & 63);
        }
    }
    return ShownMap(scan.rows, scan.cols, std::move(words));
}

bool exportLabels(const std::string& path, const ShownMap& grid, const int32_t* classIdx,
                  int numShown, const classify& classes, std::optional<int> onlyClass,
                  std::string& error)
{
    const int n = static_cast<int>(classes.names.size());
    std::vector<int> ids;
    ids.reserve(n);
    // With onlyClass given, every other class gets -20, so its points are written like empty
    // positions.
    for (int i = 0; i < n; ++i)
        ids.push_back(onlyClass && *onlyClass != i ? noReturn : classes.getIdByIdx(i));
    return writeLabelFile(path, grid, classIdx, numShown, ids, error);
}

bool writeLabelFile(const std::string& path, const ShownMap& grid, const int32_t* classIdx, int numShown,
                    const std::vector<int>& ids, std::string& error, const std::atomic<bool>* cancel,
                    ptxtext::named_by who)
{
    const int n = static_cast<int>(ids.size());
    std::vector<Line> lineOf;
    lineOf.reserve(n);
    for (int id : ids)
        lineOf.emplace_back(id);
    const Line empty(noReturn);

    ptxtext::output out;
    if (!out.open(path, who)) {
        error = out.refusal().empty() ? std::strerror(errno) : out.refusal();
        return false;
    }
    out.put("0\n", 2);
    bool cancelled = false;
    {
        // The block's scope must end before the commit, since its destructor hands over the last
        // lines.
        Block block(out);
        grid.forEachPosition([&](std::size_t pos, int32_t k) {
            // The flag is looked at once in 65536 positions; once it is seen, cancelled makes the
            // rest of the walk return without writing.
            if (cancelled || (cancel && (pos & 0xffff) == 0xffff && cancel->load(std::memory_order_relaxed))) {
                cancelled = true;
                return;
            }
            if (k < 0 || k >= numShown) {
                block.add(empty);
                return;
            }
            const int cls = classIdx[k];
            block.add(cls >= 0 && cls < n ? lineOf[cls] : empty);
        });
    }
    if (cancelled) {
        error = "cancelled";
        return false;  // the output drops its temporary file
    }
    if (!out.commit(cancel)) {
        error = out.error() == ECANCELED ? "cancelled" : std::strerror(out.error());
        return false;
    }
    return true;
}

bool exportHeights(const std::string& path, const ShownMap& grid,
                   const std::function<float(int)>& distanceOf, std::string& error)
{
    static const char empty[] = "-1.000000\n";
    ptxtext::output out;
    if (!out.open(path)) {
        error = std::strerror(errno);
        return false;
    }
    grid.forEachPosition([&](std::size_t, int32_t k) {
        // distanceOf is asked only for positions with a shown point; the others get the fixed line
        // without its terminating zero.
        if (k < 0) {
            out.put(empty, sizeof empty - 1);
            return;
        }
        // printf's "%f" of the float, as the line format promises.
        out.put_fixed6(static_cast<double>(distanceOf(k)));
        out.put('\n');
    });
    if (!out.commit()) {
        error = std::strerror(out.error());
        return false;
    }
    return true;
}
