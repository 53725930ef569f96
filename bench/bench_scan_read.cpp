// Reading and writing PTX text and label files, against a plain fscanf loop
// over the same file in the same run.
//   bench_scan_read [ROWS COLS]     (default 1000 x 2000, 2 M points)
#include "bench/bench_scan_util.h"
#include "samples/roomgen.h"
#include "scan/ptx.h"

#include <cmath>
#include <fcntl.h>
#include <cstring>
#include <vector>

namespace {

// The reference: what a straightforward "%lf" reader does, storing into one
// preallocated array.
bool fscanf_read(const char* path, std::vector<point>& pts, std::vector<float>& inten)
{
    // Returns false when the file cannot be opened or its header does not parse. A point line that
    // does not parse only ends the loop: the remaining entries stay as assign left them and the
    // result is still true.
    FILE* f = std::fopen(path, "r");
    if (!f)
        return false;
    int rows = 0, cols = 0;
    if (std::fscanf(f, "%d", &rows) != 1 || std::fscanf(f, "%d", &cols) != 1) {
        std::fclose(f);
        return false;
    }
    double d[4];
    // The header's twelve and then sixteen numbers are read only to get past them; each line
    // overwrites d and none is applied to the points.
    for (int i = 0; i < 4; ++i)
        if (std::fscanf(f, "%lf %lf %lf\n", &d[0], &d[1], &d[2]) != 3)
            return std::fclose(f), false;
    for (int i = 0; i < 4; ++i)
        if (std::fscanf(f, "%lf %lf %lf %lf\n", &d[0], &d[1], &d[2], &d[3]) != 4)
            return std::fclose(f), false;
    const int n = rows * cols;
    // Sizes both arrays before the loop, so parsing never reallocates; a repeated run reuses the
    // storage of the one before.
    pts.assign(n, point());
    inten.assign(n, 0.0f);
    for (int i = 0; i < n; ++i) {
        point& p = pts[i];
        double v;
        // The fourth value is parsed as a double and narrowed to float on storing, so the check in
        // main compares intensities as floats.
        if (std::fscanf(f, "%lf %lf %lf %lf", &p.x, &p.y, &p.z, &v) != 4)
            break;
        inten[i] = float(v);
        // A point at exactly 0 0 0 stands for a grid position without a return.
        p.valid = !(p.x == 0 && p.y == 0 && p.z == 0);
    }
    std::fclose(f);
    return true;
}

// Stricter than ==: 0.0 and -0.0 count as different, while two NaNs with the same bits count as
// the same.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Megabytes are decimal: 80000000 bytes in 0.5 s print as 160.0 MB/s. secs is a divisor and must
// not be zero.
void rate(const char* what, double secs, long long bytes, long long points)
{
    std::printf("%-34s %8.3f s  %9.1f MB/s  %12.0f points/s\n", what, secs, bytes / secs / 1e6, points / secs);
}


}  // namespace

int main(int argc, char** argv)
{
    const int rows = argc > 2 ? std::atoi(argv[1]) : 1000;
    const int cols = argc > 2 ? std::atoi(argv[2]) : 2000;
    const long long n = static_cast<long long>(rows) * cols;
    benchutil::scratch dir;
    const std::string scan = dir.file("room.ptx");
    // labelled_ptx::read_ptx is given only the scan's path, so the labels must lie beside it under
    // this name.
    const std::string lbl = scan + ".lbl";

    double t0 = benchutil::now();
    if (!roomgen::write_room_scan(scan, rows, cols, roomgen::scan_kind::intensity) ||
        !roomgen::write_room_labels(lbl, rows, cols, roomgen::label_set::full)) {
        std::fprintf(stderr, "cannot write the scan into %s\n", scan.c_str());
        return 1;
    }
    const long long bytes = benchutil::file_size(scan);
    const long long lbytes = benchutil::file_size(lbl);
    std::printf("scan %d x %d = %lld points, %lld bytes of PTX text, %lld bytes of labels (generated in %.2f s)\n",
                rows, cols, n, bytes, lbytes, benchutil::now() - t0);

    // Memory first, while this process is still small.
    const long long grow = benchutil::peak_growth_bytes([&] {
        // The scan lives only inside the lambda, so its arrays are part of what is measured but
        // are released before the next measurement.
        inten_ptx s;
        benchutil::quietly([&] { s.read_ptx(scan.c_str()); });
    });
    const long long grow_lab = benchutil::peak_growth_bytes([&] {
        labelled_ptx s;
        benchutil::quietly([&] { s.read_ptx(scan.c_str()); });
    });
    std::printf("peak RSS growth, intensity scan:   %lld bytes = %.1f bytes per grid point\n", grow,
                double(grow) / n);
    std::printf("peak RSS growth, labelled scan:    %lld bytes = %.1f bytes per grid point\n", grow_lab,
                double(grow_lab) / n);

    // Declared outside the timed lambda because the values are needed again for the comparison
    // with the fast reader.
    std::vector<point> ref_pts;
    std::vector<float> ref_inten;
    const double t_ref = benchutil::best_of(2, [&] { fscanf_read(scan.c_str(), ref_pts, ref_inten); });

    inten_ptx fast;
    // Each run starts with a new reader and so pays for its own allocation. Swapping the points
    // into fast costs no copy and keeps the last run's result; the previous run's points are freed
    // with s.
    const double t_fast = benchutil::best_of(5, [&] {
        inten_ptx s;
        benchutil::quietly([&] { s.read_ptx(scan.c_str()); });
        if (&s != &fast) {
            fast.pts.swap(s.pts);
            fast.rows = s.rows;
            fast.cols = s.cols;
        }
    });
    // The sizes are compared first, so the loop never indexes past the shorter array; it stops at
    // the first difference.
    bool identical = fast.pts.size() == ref_pts.size();
    for (std::size_t i = 0; identical && i < ref_pts.size(); ++i)
        identical = same_bits(fast.pts[i].x, ref_pts[i].x) && same_bits(fast.pts[i].y, ref_pts[i].y) &&
                    same_bits(fast.pts[i].z, ref_pts[i].z) && fast.pts[i].valid == ref_pts[i].valid &&
                    fast.intensity[i] == ref_inten[i];

    rate("fscanf loop", t_ref, bytes, n);
    rate("inten_ptx::read_ptx", t_fast, bytes, n);
    // Above 1 the reader is faster: 2 s for fscanf against 0.5 s prints 4.00x.
    std::printf("ratio reader / fscanf: %.2fx   (same values as fscanf: %s)\n", t_ref / t_fast,
                identical ? "yes" : "NO");

    const double t_lab = benchutil::best_of(3, [&] {
        labelled_ptx s;
        benchutil::quietly([&] { s.read_ptx(scan.c_str()); });
    });
    // This load is rated over the bytes of the scan and the label file together.
    rate("labelled_ptx::read_ptx (both files)", t_lab, bytes + lbytes, n);
    // Loaded once outside the timing; both compare and write_labels below work on this scan.
    labelled_ptx lab;
    benchutil::quietly([&] { lab.read_ptx(scan.c_str()); });
    const double t_cmp = benchutil::best_of(5, [&] { benchutil::quietly([&] { lab.compare(lbl.c_str()); }); });
    rate("label file read (compare)", t_cmp, lbytes, n);

    const std::string out_lbl = dir.file("out.lbl");
    const std::string out_ptx = dir.file("out.ptx");
    const double t_wl = benchutil::best_of(5, [&] { lab.write_labels(out_lbl); });
    rate("labelled_ptx::write_labels", t_wl, benchutil::file_size(out_lbl), n);
    double t_wp = 0;
    // The whole series runs inside quietly, so switching the output off and on is not timed. The
    // result comes out through t_wp, and rate prints after output is back.
    benchutil::quietly([&] { t_wp = benchutil::best_of(3, [&] { fast.write_ptx(out_ptx.c_str()); }); });
    rate("inten_ptx::write_ptx", t_wp, benchutil::file_size(out_ptx), n);
    // Writes over the same out.ptx, which is why the size for write_ptx is taken before this and
    // read again after it. The loop writes point lines only, with no header.
    double t_wref = benchutil::best_of(1, [&] {
        FILE* f = std::fopen(out_ptx.c_str(), "w");
        for (long long i = 0; i < n; ++i)
            std::fprintf(f, "%lf %lf %lf %lf\n", fast.pts[i].x, fast.pts[i].y, fast.pts[i].z,
                         double(fast.intensity[i]));
        std::fclose(f);
    });
    rate("fprintf loop (reference)", t_wref, benchutil::file_size(out_ptx), n);
    // The exit status reflects only whether the values matched fscanf's, not how fast anything
    // ran.
    return identical ? 0 : 1;
}
