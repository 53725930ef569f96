// The chunked parallel reader against the stream reader as the oracle: same
// records byte for byte, same lines on both streams, for every scan kind and
// label files, wherever a bad token or the end of the file falls, on any
// number of threads.
#include "base/parallel.h"
#include "samples/roomgen.h"
#include "scan/memfile.h"
#include "scan/parread.h"
#include "scan/ptx.h"
#include "tests/scan/scanfiles.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace {

using ptxtext::read_settings;
using testsupport::Capture;

// Changes the reader's settings for one scope.
class settings_scope {
public:
    explicit settings_scope(const read_settings& s) : saved_(ptxtext::reader_settings())
    {
        ptxtext::set_reader_settings(s);
    }
    ~settings_scope() { ptxtext::set_reader_settings(saved_); }

private:
    read_settings saved_;
};

read_settings stream()
{
    read_settings s;
    s.stream = true;
    return s;
}

read_settings chunked(int threads, std::size_t chunk)
{
    read_settings s;
    s.threads = threads;
    s.chunk_bytes = chunk;
    return s;
}

// Everything a read shows: its lines, the scan's kind and size, every byte
// of every record (coordinates, validity, the kind's values and labels) and
// the comparison labels.
struct result {
    std::string out, err, records, cmp;
    int rows = -1, cols = -1;
    bool loaded = false, null = true;
    bool operator==(const result& o) const
    {
        return out == o.out && err == o.err && records == o.records && cmp == o.cmp && rows == o.rows &&
               cols == o.cols && loaded == o.loaded && null == o.null;
    }
};

std::ostream& operator<<(std::ostream& os, const result& r)
{
    return os << "rows " << r.rows << " cols " << r.cols << (r.loaded ? " loaded" : "") << (r.null ? " null" : "")
              << "\nout: " << r.out << "\nerr: " << r.err << "\n" << r.records.size() << " record bytes";
}

result read_scan(const read_settings& s, const std::string& path, const char* labels = nullptr,
                 const char* compare = nullptr)
{
    settings_scope use(s);
    result r;
    Capture out(1), err(2);
    std::unique_ptr<ptx_master> scan(ptx_master::openptx(path.c_str(), labels));
    if (scan) {
        r.null = false;
        r.rows = scan->rows;
        r.cols = scan->cols;
        r.loaded = scan->loaded;
        r.records.assign(reinterpret_cast<const char*>(scan->pts.data()), scan->pts.size() * sizeof(point));
        if (auto* l = dynamic_cast<labelled_ptx*>(scan.get()); l && compare) {
            l->compare(compare);
            r.cmp.assign(l->cmp_labels.begin(), l->cmp_labels.end());
        }
    }
    r.out = out.finish();
    r.err = err.finish();
    return r;
}

std::vector<read_settings> parallel_settings(std::size_t chunk)
{
    return {chunked(1, chunk), chunked(2, chunk), chunked(ptxtext::machine_threads(), chunk),
            chunked(7, chunk)};
}

// Every parallel setting reads path exactly as the stream does.
void expect_as_stream(const std::string& path, const char* labels, const char* compare,
                      const std::vector<std::size_t>& chunks)
{
    const result want = read_scan(stream(), path, labels, compare);
    for (std::size_t chunk : chunks)
        for (const read_settings& s : parallel_settings(chunk)) {
            SCOPED_TRACE("threads " + std::to_string(s.threads) + ", chunks of " + std::to_string(chunk));
            const result got = read_scan(s, path, labels, compare);
            ASSERT_EQ(want, got);
        }
}

TEST(ParallelRead, SampleAndRealScansReadAsTheStreamDoes)
{
    const std::string sample = testsupport::samplePath("room.ptx");
    const std::string sample_labels = testsupport::samplePath("room.ptx.lbl");
    {
        SCOPED_TRACE("sample");
        expect_as_stream(sample, nullptr, nullptr, {997, 65536, std::size_t(4) << 20});
        expect_as_stream(sample, sample_labels.c_str(), sample_labels.c_str(), {4093, 65536});
    }
    for (const char* name : {"pdal_no-color.ptx", "pdal_complex-transform.ptx", "libptx_points.ptx"}) {
        SCOPED_TRACE(name);
        const std::string path = testsupport::realScanPath(name);
        ASSERT_TRUE(file_exists(path)) << path;
        expect_as_stream(path, nullptr, nullptr, {1, 13, 64, 4096});
    }
}

TEST(ParallelRead, GeneratedScansOfEveryKind)
{
    testsupport::TempDir dir;
    const std::string inten = dir.file("i.ptx"), colour = dir.file("c.ptx");
    ASSERT_TRUE(roomgen::write_room_scan(inten, 40, 60, roomgen::scan_kind::intensity));
    ASSERT_TRUE(roomgen::write_room_scan(colour, 40, 60, roomgen::scan_kind::colour));
    ASSERT_TRUE(roomgen::write_room_labels(inten + ".lbl", 40, 60, roomgen::label_set::full));
    expect_as_stream(inten, nullptr, nullptr, {100, 3000});           // labelled through the .lbl beside it
    expect_as_stream(colour, nullptr, nullptr, {100, 3000});
    expect_as_stream(colour, (inten + ".lbl").c_str(), nullptr, {77});  // colour read four numbers at a time
    // Text that cannot be read at any offset is streamed.
    const result want = read_scan(stream(), inten, (inten + ".lbl").c_str());
    ASSERT_EQ(0, mkfifo(dir.file("pipe.ptx").c_str(), 0600));
    std::thread writer([&] { testsupport::writeFile(dir.file("pipe.ptx"), testsupport::readFile(inten)); });
    result got = read_scan(chunked(4, 100), dir.file("pipe.ptx"), (inten + ".lbl").c_str());
    writer.join();
    EXPECT_EQ(want.records, got.records);
}

// A small scan whose numbers take many shapes, separated by runs of every
// kind of whitespace, records running across lines.
std::string odd_scan_body(int points, int fields, std::mt19937& rng)
{
    const char* shapes[] = {"1.5", "-0.25", "0", "0.000000", "-0", "+3", "1e3", "2.5E-2", "0x1p3", "nan", "-inf",
                            "123456789012345678901", "0.1000000000000000055511151231257827", ".5", "7."};
    const char* gaps[] = {" ", "\t", "\n", "\r\n", "  \n\n ", "\v", "\f", " \t "};
    std::string s;
    for (int p = 0; p < points; ++p)
        for (int f = 0; f < fields; ++f) {
            s += (rng() % 4 == 0) ? "0" : shapes[rng() % (sizeof shapes / sizeof *shapes)];
            s += gaps[rng() % (sizeof gaps / sizeof *gaps)];
        }
    return s;
}

std::string header(int rows, int cols) { return std::to_string(rows) + "\n" + std::to_string(cols) + "\n" + scanfiles::plain_pose(); }

// Offsets of every token's first byte in text from from on.
std::vector<std::size_t> token_starts(const std::string& text, std::size_t from)
{
    std::vector<std::size_t> at;
    bool prev_space = true;
    for (std::size_t i = from; i < text.size(); ++i) {
        const bool sp = ptxtext::detail::is_space(text[i]);
        if (!sp && prev_space)
            at.push_back(i);
        prev_space = sp;
    }
    return at;
}

std::vector<read_settings> mixed_settings()
{
    return {chunked(2, 1), chunked(1, 5), chunked(3, 16), chunked(2, 64)};
}

// A bad token or the end of the text at every token of the body, with
// chunks small enough that each falls in, at the start of, or at the end of
// some chunk, and in the last line.
TEST(ParallelRead, BadTokenOrEarlyEndAnywhere)
{
    std::mt19937 rng(7);
    const int rows = 2, cols = 6;
    for (int fields : {4, 7}) {
        SCOPED_TRACE(fields == 4 ? "intensity" : "colour");
        const std::string head = header(rows, cols);
        const std::string body = odd_scan_body(rows * cols, fields, rng) + "9 9 9 9\n";  // and one number left
        const std::string text = head + body;
        const std::vector<std::size_t> starts = token_starts(text, head.size());
        for (std::size_t t = 0; t < starts.size(); ++t) {
            SCOPED_TRACE("token " + std::to_string(t));
            const std::size_t at = starts[t];
            std::string bad = text;
            bad.insert(at, "x");  // glued to the number: the token is no number
            std::string cut = text.substr(0, at);
            std::string mid = text.substr(0, at + 1);
            for (const std::string* variant : {&bad, &cut, &mid}) {
                ptxtext::memory_file f("odd.ptx", variant->data(), variant->size());
                const result want = read_scan(stream(), "odd.ptx", nullptr);
                // Chunks of one byte put a boundary right before every token;
                // the others put the token inside or at the end of a chunk.
                for (const read_settings& s : mixed_settings()) {
                    SCOPED_TRACE("chunks of " + std::to_string(s.chunk_bytes) + ", " + std::to_string(s.threads) +
                                 " threads");
                    ASSERT_EQ(want, read_scan(s, "odd.ptx", nullptr));
                }
            }
        }
    }
}

TEST(ParallelRead, LabelFilesWithABadIdOrAnEarlyEndAnywhere)
{
    const int rows = 4, cols = 5, n = rows * cols;
    std::string scan = header(rows, cols);
    for (int i = 0; i < n; ++i)
        scan += std::to_string(i % 3) + " 1 2 0.5\n";
    std::string labels = "0\n";
    for (int i = 0; i < n; ++i)
        labels += std::to_string(i * 37 - 300) + (i % 3 ? " 0\n" : "\t0   \r\n");
    ptxtext::memory_file s("l.ptx", scan.data(), scan.size());
    const std::vector<std::size_t> starts = token_starts(labels, 0);
    for (std::size_t t = 0; t < starts.size(); ++t) {
        SCOPED_TRACE("token " + std::to_string(t));
        std::string bad = labels;
        bad.insert(starts[t], t % 2 ? "99999999999" : "id");  // beyond 32 bits, or no number
        for (const std::string& variant : {bad, labels.substr(0, starts[t])}) {
            ptxtext::memory_file l("l.ptx.lbl", variant.data(), variant.size());
            const result want = read_scan(stream(), "l.ptx", nullptr, "l.ptx.lbl");
            for (const read_settings& s : mixed_settings()) {
                SCOPED_TRACE("chunks of " + std::to_string(s.chunk_bytes) + ", " + std::to_string(s.threads) +
                             " threads");
                ASSERT_EQ(want, read_scan(s, "l.ptx", nullptr, "l.ptx.lbl"));
            }
        }
    }
}

// One point per line, as scanners write them, with one line cut short or
// one number longer than a token may be, at every line; and a run of zeros
// with no line break in it, as a sparse file holds, after some points.
TEST(ParallelRead, ShortLinesAndOverlongTokensAnywhere)
{
    const int rows = 3, cols = 4, n = rows * cols;
    const std::string head = header(rows, cols);
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i)
        lines.push_back(std::to_string(i + 1) + " " + std::to_string(i % 5) + " 2.5 0.5");
    auto text = [&](const std::vector<std::string>& l) {
        std::string t = head;
        for (const std::string& line : l)
            t += line + "\n";
        return t;
    };
    std::vector<std::string> variants;
    for (int at = 0; at < n; ++at) {
        std::vector<std::string> cut = lines, longer = lines;
        cut[at] = cut[at].substr(0, cut[at].rfind(' '));
        longer[at] = std::string(ptxtext::source::max_token + 1, '3') + longer[at];
        variants.push_back(text(cut));
        variants.push_back(text(longer));
    }
    variants.push_back(text({lines[0], lines[1]}) + std::string(std::size_t(3) << 20, '\0'));
    for (std::size_t v = 0; v < variants.size(); ++v) {
        SCOPED_TRACE("variant " + std::to_string(v));
        ptxtext::memory_file f("lines.ptx", variants[v].data(), variants[v].size());
        const result want = read_scan(stream(), "lines.ptx");
        EXPECT_NE(std::string::npos, want.err.find("reading stopped at line")) << want.err;
        for (const read_settings& s : {chunked(1, 1), chunked(1, 40), chunked(3, 7), chunked(4, 70000)}) {
            SCOPED_TRACE("chunks of " + std::to_string(s.chunk_bytes) + ", " + std::to_string(s.threads) +
                         " threads");
            ASSERT_EQ(want, read_scan(s, "lines.ptx"));
        }
    }
}

// Many random texts: tokens of every shape, some not numbers, glued NULs,
// random lengths, grid sizes that do and do not match.
TEST(ParallelRead, RandomTextsReadAsTheStreamDoes)
{
    std::mt19937 rng(20240611);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int rows = 1 + int(rng() % 6), cols = 1 + int(rng() % 9);
        std::string text = header(rows, cols) + odd_scan_body(rows * cols + int(rng() % 3) - 1, 4, rng);
        if (rng() % 3 == 0)
            text[text.size() / 2 + rng() % (text.size() / 2)] = "x\0,"[rng() % 3];
        if (rng() % 4 == 0)
            text += header(2, 2) + odd_scan_body(4, 4, rng);
        ptxtext::memory_file f("r.ptx", text.data(), text.size());
        const result want = read_scan(stream(), "r.ptx");
        const read_settings s = chunked(1 + int(rng() % 5), 1 + rng() % 80);
        SCOPED_TRACE("chunks of " + std::to_string(s.chunk_bytes) + ", " + std::to_string(s.threads) + " threads");
        ASSERT_EQ(want, read_scan(s, "r.ptx"));
    }
}

// The counting pass sees the same tokens as the parsers, at any length and
// alignment (its wide path takes 64 bytes at a time).
TEST(ParallelRead, TokenCountsMatchAByteLoop)
{
    std::mt19937 rng(3);
    const char alphabet[] = {' ', '\t', '\n', '\r', '\v', '\f', 'a', '0', '\0', '\x08', '\x0e', '\x1f', '\xa0', '-'};
    std::string text(400, ' ');
    for (int round = 0; round < 3000; ++round) {
        for (char& c : text)
            c = alphabet[rng() % sizeof alphabet];
        const std::size_t b = rng() % 80, e = b + rng() % (text.size() - b);
        long long want = 0;
        bool prev_space = true;
        for (std::size_t i = b; i < e; ++i) {
            const bool sp = text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r');
            want += !sp && prev_space;
            prev_space = sp;
        }
        ASSERT_EQ(want, ptxtext::detail::count_tokens(text.data() + b, text.data() + e)) << round;
    }
}

// Reading reports its bytes and stops when asked to.
TEST(ParallelRead, ProgressAndCancel)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("p.ptx");
    ASSERT_TRUE(roomgen::write_room_scan(path, 30, 40, roomgen::scan_kind::intensity));
    const long long body = static_cast<long long>(testsupport::readFile(path).size());
    for (const read_settings& s : {stream(), chunked(1, 1000), chunked(3, 1000)}) {
        SCOPED_TRACE(s.stream ? "stream" : "threads " + std::to_string(s.threads));
        settings_scope use(s);
        {
            ptxtext::read_progress prog;
            int chunks = 0;
            prog.after_chunk = [&] { ++chunks; };
            ptxtext::progress_scope scope(prog);
            inten_ptx scan;
            Capture out(1);
            ASSERT_EQ(1, scan.read_ptx(path));
            EXPECT_EQ(prog.done.load(), prog.total.load());
            EXPECT_GT(prog.total.load(), body * 9 / 10);
            EXPECT_LE(prog.total.load(), body);
            if (s.stream)
                EXPECT_EQ(0, chunks);
            else
                EXPECT_GT(chunks, 20);
            EXPECT_FALSE(prog.cancelled);
        }
        ptxtext::read_progress prog;
        prog.cancel = true;
        ptxtext::progress_scope scope(prog);
        inten_ptx scan;
        Capture out(1), err(2);
        EXPECT_EQ(0, scan.read_ptx(path));
        EXPECT_EQ("", err.finish());
        EXPECT_FALSE(scan.loaded);
        EXPECT_TRUE(prog.cancelled);
    }
}

}  // namespace
