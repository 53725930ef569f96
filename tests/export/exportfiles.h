// Scan and label texts for the export tests, and the numbers of a PTX
// file's point lines read the plain way, as the oracle of a round trip.
#pragma once

#include "tests/support/ptxtext.h"

#include <cstdio>
#include <string>
#include <vector>

namespace exportfiles {

using testsupport::labels;
using testsupport::ptx;

// The first scan of a PTX file read with fscanf("%lf"): `fields` numbers
// per grid position, in file order. Empty when the file cannot be read.
struct PlainScan {
    int rows = 0, cols = 0;
    std::vector<std::vector<double>> values;
};

inline PlainScan readPlain(const std::string& path, int fields)
{
    PlainScan s;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return s;
    bool ok = std::fscanf(f, "%d %d", &s.rows, &s.cols) == 2;
    double skip;
    for (int i = 0; ok && i < 28; ++i)  // scanner position, axes and pose
        ok = std::fscanf(f, "%lf", &skip) == 1;
    for (long long i = 0; ok && i < 1LL * s.rows * s.cols; ++i) {
        std::vector<double> v(static_cast<std::size_t>(fields));
        for (double& x : v)
            ok = ok && std::fscanf(f, "%lf", &x) == 1;
        if (ok)
            s.values.push_back(v);
    }
    std::fclose(f);
    if (!ok)
        s.values.clear();
    return s;
}

}  // namespace exportfiles
