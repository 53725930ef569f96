// The PTX text reader alone: read as a stream on one thread (the way every
// scan was read before the chunked reader, and the way pipes still are),
// then chunked on one thread and on every core, in the same run, with the
// records checked identical. Prints min and median of the runs, MB/s and the
// ratios. Also the label file of a labelled scan the same three ways.
//   bench_scan_parallel [SCAN.ptx] [RUNS] [CHUNK_KB] [ONLY]
//   (default: a generated 2 M-point scan, 5 runs, the reader's own chunk size;
//   ONLY = 1, 2 or 3 runs just that way, for profiling)
// Scans of 10 M points or more: run them alone on the machine.
#include "base/parallel.h"
#include "bench/bench_scan_util.h"
#include "samples/roomgen.h"
#include "scan/parread.h"
#include "scan/ptx.h"

#include <algorithm>
#include <cstring>
#include <sys/resource.h>
#include <memory>
#include <string_view>
#include <vector>

namespace {

struct way {
    const char* name;
    ptxtext::read_settings settings;
};

struct figures {
    double min = 0, median = 0;
    double cpu = 0;  // least processor time (user + system, all threads) of a run
};

double cpu_seconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

figures time_runs(int runs, const std::function<void()>& f)
{
    std::vector<double> t;
    double cpu = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double c0 = cpu_seconds();
        const double t0 = benchutil::now();
        f();
        t.push_back(benchutil::now() - t0);
        cpu = std::min(cpu, cpu_seconds() - c0);
    }
    std::sort(t.begin(), t.end());
    return {t.front(), t[t.size() / 2], cpu};
}

// A digest of every byte of every record (copies of a 30 M-point scan's
// records would not fit beside it).
std::size_t records_of(const ptx_master& s)
{
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(s.pts.data()), s.pts.size() * sizeof(point)));
}

}  // namespace

int main(int argc, char** argv)
{
    benchutil::scratch dir;
    std::string scan = argc > 1 ? argv[1] : "";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (scan.empty()) {
        scan = dir.file("room.ptx");
        if (!roomgen::write_room_scan(scan, 1000, 2000, roomgen::scan_kind::intensity) ||
            !roomgen::write_room_labels(scan + ".lbl", 1000, 2000, roomgen::label_set::partial)) {
            std::fprintf(stderr, "cannot write the scan into %s\n", scan.c_str());
            return 1;
        }
    }
    const long long bytes = benchutil::file_size(scan);
    const int cores = ptxtext::machine_threads();
    const int npts = ptx_master::get_npts(scan);
    std::printf("%s: %d grid points, %.1f MB of text; %d cores; %d runs each\n", scan.c_str(), npts, bytes / 1e6,
                cores, runs);

    ptxtext::read_settings stream;
    stream.stream = true;
    ptxtext::read_settings one;
    if (argc > 3 && std::atol(argv[3]) > 0)  // 0: the reader's own
        one.chunk_bytes = std::size_t(std::atol(argv[3])) << 10;
    one.threads = 1;
    ptxtext::read_settings all = one;
    all.threads = cores;
    const way ways[] = {{"stream, 1 thread (reference)", stream},
                        {"chunked, 1 thread", one},
                        {"chunked, all cores", all}};

    // The ways take turns, so that the load of a shared machine falls on
    // all of them alike.
    const int nways = int(sizeof ways / sizeof *ways);
    std::vector<std::vector<double>> wall(nways), cpu(nways);
    std::vector<std::size_t> records(nways, 0);
    const int only = argc > 4 ? std::atoi(argv[4]) : 0;
    for (int r = 0; r < runs; ++r)
        for (int k = 0; k < nways; ++k) {
            if (only && k + 1 != only)
                continue;
            ptxtext::set_reader_settings(ways[k].settings);
            const figures f = time_runs(1, [&] {
                inten_ptx s;
                benchutil::quietly([&] { s.read_ptx(scan.c_str()); });
                if (r == 0)
                    records[k] = records_of(s);
            });
            wall[k].push_back(f.min);
            cpu[k].push_back(f.cpu);
        }
    bool identical = true;
    for (int k = 0; k < nways; ++k) {
        if (wall[k].empty())
            continue;
        std::sort(wall[k].begin(), wall[k].end());
        std::sort(cpu[k].begin(), cpu[k].end());
        const double mn = wall[k].front(), med = wall[k][wall[k].size() / 2];
        const std::vector<double>& ref = wall[0].empty() ? wall[k] : wall[0];
        const double rmn = ref.front(), rmed = ref[ref.size() / 2];
        identical = identical && (wall[0].empty() || records[k] == records[0]);
        std::printf("%-30s min %7.3f s (%6.0f MB/s)  median %7.3f s (%6.0f MB/s)  ratio to reference %5.2fx / "
                    "%5.2fx  cpu min %6.3f s median %6.3f s\n",
                    ways[k].name, mn, bytes / mn / 1e6, med, bytes / med / 1e6, rmn / mn, rmed / med,
                    cpu[k].front(), cpu[k][cpu[k].size() / 2]);
    }
    std::printf("records identical to the stream reader's: %s\n", identical ? "yes" : "NO");

    const std::string lbl = scan + ".lbl";
    const long long lbytes = only ? -1 : benchutil::file_size(lbl);
    if (lbytes > 0) {
        ptxtext::set_reader_settings(ptxtext::read_settings());
        labelled_ptx l;
        benchutil::quietly([&] { l.read_ptx(scan.c_str()); });
        std::string ref_labels;
        double lref = 0;
        for (const way& w : ways) {
            ptxtext::set_reader_settings(w.settings);
            const figures f = time_runs(runs, [&] { benchutil::quietly([&] { l.compare(lbl.c_str()); }); });
            const std::string got(l.cmp_labels.begin(), l.cmp_labels.end());
            if (ref_labels.empty()) {
                ref_labels = got;
                lref = f.min;
            }
            identical = identical && got == ref_labels;
            std::printf("labels %-23s min %7.3f s (%6.0f MB/s)  median %7.3f s  ratio %5.2fx\n", w.name, f.min,
                        lbytes / f.min / 1e6, f.median, lref / f.min);
        }
        std::printf("labels identical: %s\n", identical ? "yes" : "NO");
    }
    std::printf("record: %zu bytes per grid position (x, y, z, valid and the kind's value)\n", sizeof(point));
    return identical ? 0 : 1;
}
