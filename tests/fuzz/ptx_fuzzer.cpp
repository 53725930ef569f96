// The PTX text readers on any text, through the one entry the program uses
// (openptx, with and without a label file, with a label file beside the
// scan) and through every kind's own reader: a scan that reads holds one
// entry per grid position in every list, its kind is the detected one, and
// what is written from it reads back and writes again to the same bytes.
// Every input is read twice: by the one-thread stream reader and by the
// parallel chunked reader with chunks of a few bytes, which must agree.
#include "scan/memfile.h"
#include "scan/parread.h"
#include "scan/ptx.h"
#include "tests/fuzz/fuzzfiles.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

using fuzzfiles::check;

namespace {

void check_grid(const ptx_master& s)
{
    if (!s.loaded)
        return;
    const std::size_t n = std::size_t(s.npts());
    check(s.rows >= 0 && s.cols >= 0 && s.pts.size() == n, "one record per grid position");
    for (const point& p : s.pts)
        check(p.valid == !(p.x == 0 && p.y == 0 && p.z == 0), "valid means a return");
    if (auto* i = dynamic_cast<const inten_ptx*>(&s))
        check(i->intensity.size() == n, "one intensity per grid position");
    if (auto* c = dynamic_cast<const color_ptx*>(&s))
        check(c->rgb.size() == n, "one colour per grid position");
    if (auto* l = dynamic_cast<const scan_labels*>(&s))
        check(l->label_ids().size == n, "one label per grid position");
}

// Written, read back by the same kind and written again: the same bytes.
// Writing is the slow part, so only inputs that ask for it do it.
bool round_trips = false;

template <class Kind> void check_round_trip(Kind& s)
{
    if (!s.loaded || !round_trips)
        return;
    const std::string a = fuzzfiles::folder() + "/a.ptx", b = fuzzfiles::folder() + "/b.ptx";
    check(s.write_ptx(a) == 0, "the scan is written");
    Kind back;
    check(back.read_ptx(a) == 1 && back.rows == s.rows && back.cols == s.cols, "what was written reads");
    check(back.write_ptx(b) == 0, "it is written again");
    check(fuzzfiles::read(a) == fuzzfiles::read(b), "the same bytes both times");
}

void check_opened(ptx_master* s, int kind)
{
    if (!s)
        return;
    check_grid(*s);
    if (kind == 0)
        check(dynamic_cast<color_ptx*>(s) != nullptr, "a colour scan opens as one");
    if (kind == 2)
        check(dynamic_cast<labelled_ptx*>(s) != nullptr, "a scan with labels beside it opens labelled");
    if (auto* c = dynamic_cast<color_ptx*>(s))
        check_round_trip(*c);
    else if (auto* i = dynamic_cast<inten_ptx*>(s); i && !dynamic_cast<labelled_ptx*>(s))
        check_round_trip(*i);
}

// Everything a scan read: its kind, grid, records (with the kind's values
// inside them) and comparison labels.
std::string digest(const ptx_master* s)
{
    if (!s)
        return "null";
    std::string d = typeid(*s).name();
    d += " " + std::to_string(s->loaded) + " " + std::to_string(s->rows) + " " + std::to_string(s->cols) + " ";
    d.append(reinterpret_cast<const char*>(s->pts.data()), s->pts.size() * sizeof(point));
    // A colour scan keeps its labels beside the records.
    if (auto* c = dynamic_cast<const labelled_color_ptx*>(s))
        d.append(c->labels.data(), c->labels.size());
    if (auto* l = dynamic_cast<const scan_labels*>(s))
        d.append(l->cmp_labels.data(), l->cmp_labels.size());
    return d;
}

// Reads text (and labels) the way `way` picks, checking what came out;
// the digest of every scan read, in order.
std::vector<std::string> read_all(int way, const std::string& text, const std::string& labels)
{
    // The readers take the texts from memory under these names.
    using ptxtext::memory_file;
    std::vector<std::string> out;
    switch (way) {
    case 0:
    case 1: {
        // Kind detection, with or without a label file beside the scan.
        const bool beside = way == 1;
        const std::string scan = beside ? "beside.ptx" : "alone.ptx";
        memory_file scanFile(scan, text.data(), text.size());
        std::unique_ptr<memory_file> labelFile;
        if (beside)
            labelFile.reset(new memory_file(scan + ".lbl", labels.data(), labels.size()));
        const int kind = ptx_type(scan);
        check(kind == 0 || kind == (beside ? 2 : 1), "the kind follows the label file beside it");
        std::unique_ptr<ptx_master> s(ptx_master::openptx(scan.c_str()));
        check_opened(s.get(), kind);
        out.push_back(digest(s.get()));
        break;
    }
    case 2: {
        memory_file scanFile("named.ptx", text.data(), text.size());
        memory_file labelFile("named.lbl", labels.data(), labels.size());
        std::unique_ptr<ptx_master> s(ptx_master::openptx("named.ptx", "named.lbl"));
        check(!s || dynamic_cast<scan_labels*>(s.get()), "a named label file makes a labelled scan");
        check_opened(s.get(), -1);
        if (auto* l = dynamic_cast<scan_labels*>(s.get()))
            check(!l->compare("named.lbl") || l->cmp_labels.size() == std::size_t(s->npts()), "compare reads");
        out.push_back(digest(s.get()));
        break;
    }
    default: {
        const std::string scan = "kinds.ptx";
        memory_file scanFile(scan, text.data(), text.size());
        ptx_master plain;
        plain.read_ptx(scan);
        check_grid(plain);
        inten_ptx inten;
        inten.read_ptx(scan);
        check_grid(inten);
        check_round_trip(inten);
        color_ptx colour;
        colour.read_ptx(scan);
        check_grid(colour);
        check_round_trip(colour);
        check(plain.loaded == inten.loaded && inten.loaded == colour.loaded, "the header reads alike");
        out = {digest(&plain), digest(&inten), digest(&colour)};
        break;
    }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte picks the way in (bits 0 and 1), whether to write what
    // was read (bit 2), whether the chunked read may run on three threads
    // (bit 3, and the last byte odd; threads are costly under the sanitizers)
    // and its chunk size (the rest); then comes the scan and, after a line
    // "@@", the label file.
    if (size < 1)
        return 0;
    const std::vector<std::string> files = fuzzfiles::parts(data + 1, size - 1, "\n@@\n", 2);
    const std::string& text = files[0];
    const std::string labels = files.size() > 1 ? files[1] : std::string();
    const int way = data[0] % 4;

    const ptxtext::read_settings defaults = ptxtext::reader_settings();
    ptxtext::read_settings stream = defaults;
    stream.stream = true;
    ptxtext::set_reader_settings(stream);
    round_trips = false;
    const std::vector<std::string> streamed = read_all(way, text, labels);

    ptxtext::read_settings chunked = defaults;
    chunked.stream = false;
    chunked.threads = data[0] & 8 && data[size - 1] & 1 ? 3 : 1;
    chunked.chunk_bytes = 1 + std::size_t(data[0] >> 4) * 9;
    ptxtext::set_reader_settings(chunked);
    round_trips = data[0] & 4;
    const std::vector<std::string> parallel = read_all(way, text, labels);
    ptxtext::set_reader_settings(defaults);
    check(streamed == parallel, "the chunked reader reads what the stream reader reads");
    return 0;
}
