/*
 * Builds small scans with a known surface under each point, for testing the grid tools. castScene
 * fills a scan by casting rays and roomScene reads one from a file; both record a surface id per
 * grid position and hand over to finish. That step drops the empty positions and builds the grid
 * from the points that remain. GridScene::interior then uses the ids and the grid's window to pick
 * out points away from surface borders.
 */
#include "tests/planar/gridscene.h"

#include "samples/roomgen.h"
#include "scan/ptx.h"

#include <cmath>
#include <memory>

namespace {

// Points, estimate of the angular steps and the walk's grid, from a filled scan.
GridScene finish(const ptx_master& scan, std::vector<int> surfaceOfPosition)
{
    // surfaceOfPosition needs an entry for each grid position, empty ones included, as it is
    // indexed by position and not by point.
    GridScene s;
    s.rows = scan.rows;
    s.cols = scan.cols;
    s.shown.assign(static_cast<std::size_t>(s.rows) * s.cols, false);
    for (std::size_t pos = 0; pos < s.shown.size(); ++pos) {
        const point& p = scan.pts[pos];
        if (!p.valid)
            continue;
        s.shown[pos] = true;
        // The three lists grow together, so one index k names the same point in xyz, surface and
        // position.
        s.xyz.emplace_back(float(p.x), float(p.y), float(p.z));
        s.surface.push_back(surfaceOfPosition[pos]);
        s.position.push_back(static_cast<int>(pos));
    }
    double phi0, dphi, theta0, dtheta;
    scan.get_params(phi0, dphi, theta0, dtheta);
    // Comes after the loop because xyz may move in memory while it grows, and the pointer passed
    // here must cover the finished list.
    s.grid.build(s.rows, s.cols, s.shown, s.xyz.data(), dphi, dtheta);
    return s;
}

}  // namespace

std::vector<bool> GridScene::interior(int id) const
{
    const GridNormals::Window& w = grid.window;
    std::vector<bool> in(xyz.size(), false);
    for (std::size_t k = 0; k < xyz.size(); ++k) {
        if (surface[k] != id)
            continue;
        const int row = position[k] / cols, col = position[k] % cols;
        bool clean = true;
        for (int dr = -w.rowStep; dr <= w.rowStep && clean; ++dr)
            for (int dc = -w.colStep; dc <= w.colStep && clean; ++dc) {
                int r = row + dr;
                const int c = col + dc;
                if (w.wrapRows)
                    r = (r + rows) % rows;
                // Rows wrap round when the window says so, -1 of 360 becoming 359, while columns
                // never do. Cells beyond the edge are skipped, so a point at the border can still
                // count as interior.
                if (r < 0 || r >= rows || c < 0 || c >= cols)
                    continue;
                const int32_t q = grid.map->pointAt(r, c);
                clean = q < 0 || surface[q] == id;
            }
        in[k] = clean;
    }
    return in;
}

GridScene castScene(int rows, int cols, double az0, double azSpan, double el0, double elSpan,
                    const Caster& cast)
{
    ptx_master scan;
    scan.rows = rows;
    scan.cols = cols;
    scan.pts.resize(static_cast<std::size_t>(rows) * cols);
    std::vector<int> ids(scan.pts.size(), -1);
    const double deg = M_PI / 180;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const double az = (az0 + r * azSpan / rows) * deg;
            const double el = (el0 + (c + 0.5) * elSpan / cols) * deg;
            // The minus sign makes azimuth run clockwise seen from above: 90 degrees looks along
            // -y.
            const SbVec3d dir(std::cos(el) * std::cos(az), -std::cos(el) * std::sin(az),
                              std::sin(el));
            const RayHit h = cast(dir);
            // Written as a negation so that a NaN range counts as a miss too. The position then
            // keeps id -1 and is not marked valid.
            if (!(h.t > 0))
                continue;
            point& p = scan.pts[static_cast<std::size_t>(r) * cols + c];
            p.x = dir[0] * h.t;
            p.y = dir[1] * h.t;
            p.z = dir[2] * h.t;
            p.valid = true;
            ids[static_cast<std::size_t>(r) * cols + c] = h.id;
        }
    return finish(scan, std::move(ids));
}

// rows and cols must match the scan in the file, since the ids made here are looked up by the
// scan's own positions.
GridScene roomScene(const std::string& ptxPath, int rows, int cols)
{
    std::unique_ptr<ptx_master> scan(ptx_master::openptx(ptxPath.c_str()));
    std::vector<int> ids(static_cast<std::size_t>(rows) * cols, -1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::size_t pos = static_cast<std::size_t>(r) * cols + c;
            int id = roomgen::room_class(rows, cols, r, c);
            if (id == roomgen::wall_id && scan->pts[pos].valid) {
                const point& p = scan->pts[pos];
                // The wall nearest the point: the one it lies on.
                const double d[4] = {std::fabs(p.x + 3.0), std::fabs(p.x - 4.0),
                                     std::fabs(p.y + 2.5), std::fabs(p.y - 3.0)};
                int best = 0;
                for (int i = 1; i < 4; ++i)
                    if (d[i] < d[best])
                        best = i;
                // A point at x = 3.99, y = 0 has distances 6.99, 0.01, 2.5 and 3, so best is 1 and
                // the id 101. On a tie the earlier wall stays.
                id = wallFirst + best;
            }
            ids[pos] = id;
        }
    return finish(*scan, std::move(ids));
}
