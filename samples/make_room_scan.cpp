// Writes a synthetic room scan (and optionally its label file) for demos,
// tests and benchmarks:
//   make_room_scan --rows R --cols C [--color] [--labels full|partial] OUT.ptx
#include "samples/roomgen.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage(const char* prog)
{
    std::fprintf(stderr, "usage: %s --rows R --cols C [--color] [--labels full|partial] OUT.ptx\n", prog);
    return 2;
}

// Takes s only when the whole of it is a decimal number from 1 to 1000000, and leaves v alone
// otherwise. strtol reports overflow through errno alone, so errno is cleared first; end == s
// catches text without digits, and *end catches a tail as in "12x". The upper bound also keeps the
// conversion to int exact.
bool positive(const char* s, int& v)
{
    char* end = nullptr;
    errno = 0;
    const long x = std::strtol(s, &end, 10);
    if (errno != 0 || end == s || *end != '\0' || x <= 0 || x > 1000000)
        return false;
    v = int(x);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int rows = 0, cols = 0;
    bool colour = false, labels = false;
    roomgen::label_set which = roomgen::label_set::full;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--rows" && has_value) {
            if (!positive(argv[++i], rows))
                return usage(argv[0]);
        } else if (a == "--cols" && has_value) {
            if (!positive(argv[++i], cols))
                return usage(argv[0]);
        } else if (a == "--color") {
            colour = true;
        } else if (a == "--labels" && has_value) {
            const std::string v = argv[++i];
            if (v != "full" && v != "partial")
                return usage(argv[0]);
            labels = true;
            which = v == "full" ? roomgen::label_set::full : roomgen::label_set::partial;
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            // An option that needs a value but stands last matches no branch above and ends here,
            // as do unknown options, a second output name and an empty argument.
            return usage(argv[0]);
        }
    }
    if (rows == 0 || cols == 0 || out.empty())
        return usage(argv[0]);
    // Each count may be 1000000, so the product is formed in 64 bits: 50000 x 40000 just passes,
    // 50000 x 40001 does not.
    if (static_cast<long long>(rows) * cols > 2000000000LL) {
        std::fprintf(stderr, "%s: rows x cols must stay below 2^31\n", argv[0]);
        return 2;
    }
    const auto kind = colour ? roomgen::scan_kind::colour : roomgen::scan_kind::intensity;
    if (!roomgen::write_room_scan(out, rows, cols, kind)) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], out.c_str(), std::strerror(errno));
        return 1;
    }
    // Runs only once the scan is written; if it fails, the exit status is 1 although the scan is
    // already there.
    if (labels && !roomgen::write_room_labels(out + ".lbl", rows, cols, which)) {
        std::fprintf(stderr, "%s: cannot write %s.lbl: %s\n", argv[0], out.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
