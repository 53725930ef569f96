// Neighbourhoods, spherical coordinates and the angular grid estimate.
#include "scan/ptx.h"
#include "tests/scan/scanfiles.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr double pi = 3.14159265358979323846;

// A rows x cols in-memory scan; valid(r, c) says which positions hold a
// return, at (r + 1, c + 1, r * cols + c).
template <class Valid> ptx_master grid(int rows, int cols, Valid valid)
{
    ptx_master s;
    s.rows = rows;
    s.cols = cols;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            point p;
            if (valid(r, c)) {
                p.x = r + 1;
                p.y = c + 1;
                p.z = r * cols + c;
                p.valid = true;
            }
            s.pts.push_back(p);
        }
    return s;
}

struct nbd_result {
    int n = -1;
    std::vector<std::pair<int, int>> where;  // (row, col) of every entry
};

nbd_result nbd(const ptx_master& s, int row, int col, int w)
{
    const int side = 2 * w + 1;
    std::vector<point*> out(side * side, reinterpret_cast<point*>(1));
    nbd_result res;
    s.get_nbd(row, col, res.n, out.data(), w);
    for (int k = 0; k < side * side; ++k) {
        if (k < res.n) {
            EXPECT_NE(nullptr, out[k]);
            if (!out[k])
                continue;
            res.where.emplace_back(int(out[k]->x) - 1, int(out[k]->y) - 1);
            if (k > 0) {
                EXPECT_TRUE(out[k]->valid);
            }
            // copies, not the scan's own records
            EXPECT_TRUE(out[k] < &s.pts.front() || out[k] > &s.pts.back());
            delete out[k];
        } else {
            EXPECT_EQ(nullptr, out[k]) << k;
        }
    }
    return res;
}

TEST(PtxGeometry, NeighbourhoodOrderAndBounds)
{
    const ptx_master full = grid(4, 5, [](int, int) { return true; });
    struct nbd_case {
        const char* what;
        int row, col, w;
        std::vector<std::pair<int, int>> want;
    };
    const nbd_case cases[] = {
        {"centre only", 2, 2, 0, {{2, 2}}},
        {"top-left corner", 0, 0, 1, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
        {"bottom-right corner", 3, 4, 1, {{3, 4}, {2, 3}, {2, 4}, {3, 3}}},
        {"inside", 1, 2, 1, {{1, 2}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 3}, {2, 1}, {2, 2}, {2, 3}}},
    };
    for (const nbd_case& c : cases) {
        SCOPED_TRACE(c.what);
        const nbd_result r = nbd(full, c.row, c.col, c.w);
        EXPECT_EQ(int(c.want.size()), r.n);
        EXPECT_EQ(c.want, r.where);
    }
    // Only valid neighbours are copied; the centre is copied even when empty.
    const ptx_master sparse = grid(3, 3, [](int r, int c) { return (r + c) % 2 == 1; });
    const nbd_result r = nbd(sparse, 1, 1, 1);
    ASSERT_EQ(5, r.n);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{-1, -1}, {0, 1}, {1, 0}, {1, 2}, {2, 1}}), r.where);
}

TEST(PtxGeometry, SphericalCoordinates)
{
    struct sphere_case {
        double x, y, z, r, theta, phi;
    };
    const sphere_case cases[] = {
        {1, 0, 0, 1, 0, 0},
        {0, 1, 0, 1, -pi / 2, 0},
        {0, 0, 2, 2, 0, pi / 2},
        {-1, 0, 0, 1, -pi, 0},  // atan2(-0, -1)
        {0.001, 0.002, 0.003, std::sqrt(14e-6), 0, 0},  // nearer than 0.01: no angles
        {3, -4, 0, 5, std::atan2(4.0, 3.0), 0},
    };
    for (const sphere_case& c : cases) {
        point p;
        p.x = c.x;
        p.y = c.y;
        p.z = c.z;
        double r = -1, theta = -1, phi = -1;
        ptx_master::cart_to_sphere(&p, &r, &theta, &phi);
        EXPECT_DOUBLE_EQ(c.r, r);
        EXPECT_DOUBLE_EQ(c.theta, theta);
        EXPECT_DOUBLE_EQ(c.phi, phi);
    }
    point p;
    p.x = 1;
    double theta = 7;
    ptx_master::cart_to_sphere(&p, nullptr, &theta, nullptr);  // null outputs are skipped
    EXPECT_EQ(0, theta);
}

TEST(PtxGeometry, AngularGridRecovered)
{
    // Elevation steps along columns, azimuth along rows. A partial scan with
    // every fourth position empty, so that pairs break; and a full turn, where
    // every column crosses the azimuth's jump from +pi to -pi, with a gap
    // right after the crossing that must not lose the turn.
    struct Case {
        const char* name;
        int rows, cols;
        double phi0, dphi, theta0, dtheta;
        bool (*empty)(int r, int c, int cols);
    };
    const Case cases[] = {
        {"partial", 30, 40, -0.4, 0.01, 0.3, 0.02, [](int r, int c, int cols) { return (r * cols + c) % 4 == 3; }},
        {"full turn", 90, 5, -0.3, 0.02, 0.01, 2 * pi / 90, [](int r, int c, int) { return r == 46 && c == 2; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ptx_master s;
        s.rows = k.rows;
        s.cols = k.cols;
        for (int r = 0; r < s.rows; ++r)
            for (int c = 0; c < s.cols; ++c) {
                point p;
                if (!k.empty(r, c, s.cols)) {
                    const double phi = k.phi0 + c * k.dphi, theta = k.theta0 + r * k.dtheta;
                    const double range = 5 + 0.1 * c;
                    p.x = range * std::cos(phi) * std::cos(theta);
                    p.y = -range * std::cos(phi) * std::sin(theta);
                    p.z = range * std::sin(phi);
                    p.valid = true;
                }
                s.pts.push_back(p);
            }
        double a, b, c, d;
        s.get_params(a, b, c, d);
        EXPECT_NEAR(k.phi0, a, 1e-12);
        EXPECT_NEAR(k.dphi, b, 1e-12);
        EXPECT_NEAR(k.theta0, c, 1e-12);
        EXPECT_NEAR(k.dtheta, d, 1e-12);
    }
}

TEST(PtxGeometry, NoAdjacentPairsGiveNotANumber)
{
    const ptx_master s = grid(4, 4, [](int r, int c) { return r % 2 == 0 && c % 2 == 0; });
    double a = 0, b = 0, c = 0, d = 0;
    s.get_params(a, b, c, d);
    EXPECT_TRUE(std::isnan(a) && std::isnan(b) && std::isnan(c) && std::isnan(d));
}

}  // namespace
