// Small PTX and label texts for the scan tests, and a reference reader that
// uses fscanf's "%lf" the plain way.
#pragma once

#include "scan/ptx.h"
#include "tests/support/ptxtext.h"

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <string>
#include <vector>

namespace scanfiles {

using testsupport::labels;
using testsupport::ptx;

inline const char* plain_pose() { return testsupport::plainPose(); }

struct ref_scan {
    int rows = 0, cols = 0;
    std::vector<point> pts;
    std::vector<double> fourth;
};

// Reads a PTX file with fscanf("%lf") into one record per grid point; what
// cannot be read stays zero.
inline bool read_with_fscanf(const std::string& path, ref_scan& out)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    bool ok = std::fscanf(f, "%d %d", &out.rows, &out.cols) == 2;
    double d;
    for (int i = 0; ok && i < 28; ++i)
        ok = std::fscanf(f, "%lf", &d) == 1;
    if (ok) {
        const int n = out.rows * out.cols;
        out.pts.assign(n, point());
        out.fourth.assign(n, 0.0);
        for (int i = 0; i < n; ++i) {
            point& p = out.pts[i];
            if (std::fscanf(f, "%lf %lf %lf %lf", &p.x, &p.y, &p.z, &out.fourth[i]) != 4)
                break;
            p.valid = !(p.x == 0 && p.y == 0 && p.z == 0);
        }
    }
    std::fclose(f);
    return ok;
}

// Runs f with files limited to limit bytes, so that writes fail part-way
// (EFBIG) as on a full disk. false when the limit could not be set.
template <class F> bool with_file_size_limit(rlim_t limit, F f)
{
    rlimit old;
    if (getrlimit(RLIMIT_FSIZE, &old) != 0)
        return false;
    rlimit small = old;
    small.rlim_cur = limit;
    auto* prev = std::signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &small) != 0)
        return false;
    f();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, prev);
    return true;
}

}  // namespace scanfiles
