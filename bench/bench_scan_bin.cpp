// Loading the binary scan cache against parsing the same scan's PTX text.
//   bench_scan_bin [ROWS COLS]     (default 1000 x 2000, 2 M points)
#include "bench/bench_scan_util.h"
#include "samples/roomgen.h"
#include "scan/ptx.h"

#include <fcntl.h>
#include <vector>

int main(int argc, char** argv)
{
    // Both sizes must be given to take effect; a single argument leaves the default of 1000 x
    // 2000.
    const int rows = argc > 2 ? std::atoi(argv[1]) : 1000;
    const int cols = argc > 2 ? std::atoi(argv[2]) : 2000;
    const long long n = static_cast<long long>(rows) * cols;
    benchutil::scratch dir;
    const std::string text = dir.file("room.ptx"), bin = dir.file("room.bin");
    if (!roomgen::write_room_scan(text, rows, cols, roomgen::scan_kind::intensity)) {
        std::fprintf(stderr, "cannot write %s\n", text.c_str());
        return 1;
    }
    // This parsed copy is the source the cache is written from, and later the reference that the
    // reloaded cache is checked against.
    inten_ptx scan;
    benchutil::quietly([&] { scan.read_ptx(text.c_str()); });
    // The cache has to be written before anything below opens it; each run writes the same path
    // again.
    const double t_write = benchutil::best_of(3, [&] { scan.write_ptx_bin(bin.c_str()); });
    std::printf("scan %d x %d = %lld points: %lld bytes of text, %lld bytes of cache\n", rows, cols, n,
                benchutil::file_size(text), benchutil::file_size(bin));

    const double t_text = benchutil::best_of(5, [&] {
        ptx_master s;
        s.read_ptx(text.c_str());
    });
    // Reads the two sizes, then 28 header numbers (4 lines of 3 and 4 lines of 4), then four
    // numbers per point, the fourth of which is dropped.
    const double t_fscanf = benchutil::best_of(1, [&] {
        FILE* f = std::fopen(text.c_str(), "r");
        int r = 0, c = 0;
        double d[4];
        if (std::fscanf(f, "%d %d", &r, &c) == 2)
            for (int i = 0; i < 28; ++i)
                if (std::fscanf(f, "%lf", &d[0]) != 1)
                    break;
        std::vector<point> pts(std::size_t(r) * c);
        for (point& p : pts)
            if (std::fscanf(f, "%lf %lf %lf %lf", &p.x, &p.y, &p.z, &d[3]) != 4)
                break;
        std::fclose(f);
    });
    bool same = true;
    {
        // Compares the point count, then x and valid of each point, stopping at the first
        // difference. It runs outside the timed loads.
        ptx_master s(bin, false);
        s.read_ptx_bin();
        same = s.npts() == scan.npts();
        for (int i = 0; same && i < s.npts(); ++i)
            same = s.pts[i].x == scan.pts[i].x && s.pts[i].valid == scan.pts[i].valid;
    }
    const double t_load = benchutil::best_of(5, [&] {
        ptx_master s(bin, false);
        s.read_ptx_bin();
    });
    // read_ptx_bin is not called on this object, so get_pt is timed without a prior full load.
    ptx_master backed(bin, false);
    const double t_pick = benchutil::best_of(3, [&] {
        // Steps of 7919 wrapped at n scatter the reads: with 2000000 points, i = 1 reads record
        // 7919 and i = 253 wraps to 3507. The caller owns each returned record and deletes it.
        for (int i = 0; i < 100000; ++i)
            delete backed.get_pt(int((i * 7919LL) % n));
    });
    std::printf("write_ptx_bin                 %8.4f s  %9.1f MB/s\n", t_write, benchutil::file_size(bin) / t_write / 1e6);
    std::printf("read_ptx (PTX text)           %8.4f s  %12.0f points/s\n", t_text, n / t_text);
    std::printf("open_ptx_bin + read_ptx_bin   %8.4f s  %12.0f points/s\n", t_load, n / t_load);
    std::printf("fscanf loop (PTX text)        %8.4f s  %12.0f points/s\n", t_fscanf, n / t_fscanf);
    std::printf("ratio text / cache: %.1fx; fscanf text / cache: %.1fx   (same records: %s)\n", t_text / t_load,
                t_fscanf / t_load, same ? "yes" : "NO");
    // Seconds for 100000 records times 10 gives microseconds per record: 0.05 s prints as 0.50.
    std::printf("file-backed get_pt            %8.2f us per record (100000 scattered records)\n", t_pick * 10);
    return same ? 0 : 1;
}
