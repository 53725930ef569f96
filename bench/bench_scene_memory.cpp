// Memory of an open scan: the scan's records and the scene's arrays, each
// array's share per grid position, and the peak resident growth of reading
// the scan and building its scene in a fresh process, with the time of
// each step. Also the same steps the way they were done before (a record of
// 56 bytes with its three extra doubles, a separate intensity list, scene
// arrays sized for every grid position and cut down afterwards), in a
// second fresh process, as the reference.
//   bench_scene_memory [SCAN.ptx]   (default: a generated 2 M-point scan)
// Scans of 10 M points or more: run them alone on the machine.
#include "app/nodeclasses.h"
#include "app/labelexport.h"
#include "app/scenebuild.h"
#include "base/parallel.h"
#include "bench/bench_scan_util.h"
#include "classes/classify.h"
#include "nodes/SoIndexedNew.h"
#include "samples/roomgen.h"
#include "scan/ptx.h"

#include <Inventor/SoDB.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoSeparator.h>

#include <memory>
#include <vector>

namespace {

void catalogue(classify& classes)
{
    classes.addClass("floor", 10, 200, 30, 1);
    classes.addClass("wall", 250, 0, 5, 2);
    classes.addClass("ceiling", 20, 40, 250, 3);
    classes.addClass("table", 200, 200, 0, 4);
    classes.addClass("none", 160, 32, 240, -20);
}

// The old record and the old scene arrays, for the reference.
struct old_point {
    double x = 0, y = 0, z = 0;
    double extra[3] = {0, 0, 0};
    bool valid = false;
};

}  // namespace

int main(int argc, char** argv)
{
    benchutil::scratch dir;
    std::string scan = argc > 1 ? argv[1] : "";
    if (scan.empty()) {
        scan = dir.file("room.ptx");
        if (!roomgen::write_room_scan(scan, 1000, 2000, roomgen::scan_kind::intensity)) {
            std::fprintf(stderr, "cannot write the scan into %s\n", scan.c_str());
            return 1;
        }
    }
    SoDB::init();
    registerNodeClasses();
    classify classes;
    catalogue(classes);
    const long long grid = ptx_master::get_npts(scan);
    std::printf("%s: %lld grid positions; %d cores\n", scan.c_str(), grid, ptxtext::machine_threads());

    int shown = 0, maskEntries = 0;
    double mapBytes = 0;
    const long long grow = benchutil::peak_growth_bytes([&] {
        double t0 = benchutil::now();
        std::unique_ptr<ptx_master> s;
        benchutil::quietly([&] { s.reset(ptx_master::openptx(scan.c_str())); });
        const double t1 = benchutil::now();
        ShownPoints counted;
        counted.count(*s, classes);
        const double t2 = benchutil::now();
        std::vector<uint64_t> flags;
        std::unique_ptr<PointArrays> arrays;
        SoSeparator* sep = nullptr;
        {
            ScanScene scene(classes, counted.total());
            scene.fill(counted, flags);
            benchutil::quietly([&] { sep = scene.finish(arrays); });
        }
        const ShownMap map(s->rows, s->cols, std::move(flags));
        sep->ref();
        const double t3 = benchutil::now();
        std::printf("read %.3f s, count %.3f s, arrays %.3f s; %d shown\n", t1 - t0, t2 - t1, t3 - t2,
                    counted.total());
        std::fflush(stdout);
        sep->unref();  // the scene first, then the memory under it
        arrays.reset();
    });
    {
        std::unique_ptr<ptx_master> s;
        benchutil::quietly([&] { s.reset(ptx_master::openptx(scan.c_str())); });
        ShownPoints counted;
        counted.count(*s, classes);
        shown = counted.total();
        mapBytes = double(validPositions(*s).bytes());
        // The arrays as the scene gives them, before anything is written.
        const ScanScene scene(classes, shown);
        maskEntries = scene.points->visIndex.getNum();
    }

    struct share {
        const char* what;
        double per_position;
    };
    const double g = double(grid), k = double(shown);
    const share shares[] = {
        {"scan records (x, y, z, valid, intensity)", double(sizeof(point))},
        {"coordinates (3 floats per shown point)", 12 * k / g},
        {"coordIndex (int32 per shown point)", 4 * k / g},
        {"materialIndex (int32 per shown point)", 4 * k / g},
        {"visIndex (SbBool per entry; none while all shown)", double(sizeof(SbBool)) * maskEntries / g},
        {"grid map (a bit per position, a count per 64)", mapBytes / double(grid)},
    };
    double total = 0;
    std::printf("arrays, bytes per grid position (%d of %lld positions shown):\n", shown, grid);
    for (const share& s : shares) {
        std::printf("  %-44s %6.2f\n", s.what, s.per_position);
        total += s.per_position;
    }
    std::printf("  %-44s %6.2f   (target <= 56)\n", "total", total);
    std::printf("peak resident growth, reading and building: %.1f bytes per grid position\n", grow / g);

    // The reference: the old layout and the old way of sizing the scene.
    const double old_total =
        sizeof(old_point) + 4.0 + (12 + 4 + 4 + sizeof(SbBool)) * 1.0 + 1.0 / 8;  // arrays sized for the grid
    const long long old_grow = benchutil::peak_growth_bytes([&] {
        std::vector<old_point> pts(static_cast<std::size_t>(grid));
        std::vector<float> inten(static_cast<std::size_t>(grid));
        auto* coords = new SoCoordinate3;
        coords->ref();
        auto* points = new SoIndexedNew;
        points->ref();
        coords->point.setNum(int(grid));
        points->coordIndex.setNum(int(grid));
        points->materialIndex.setNum(int(grid));
        points->visIndex.setNum(int(grid));
        SbVec3f* xyz = coords->point.startEditing();
        int32_t* ci = points->coordIndex.startEditing();
        int32_t* mi = points->materialIndex.startEditing();
        SbBool* vis = points->visIndex.startEditing();
        for (long long i = 0; i < grid; ++i) {
            pts[std::size_t(i)].x = double(i);
            inten[std::size_t(i)] = 0.5f;
            xyz[i].setValue(float(i), 0, 0);
            ci[i] = mi[i] = int32_t(i);
            vis[i] = TRUE;
        }
        coords->point.finishEditing();
        points->coordIndex.finishEditing();
        points->materialIndex.finishEditing();
        points->visIndex.finishEditing();
    });
    std::printf("reference (56-byte records, separate intensities, scene arrays sized for the grid): %.2f bytes "
                "per grid position by size, %.1f peak resident growth; ratio %.2fx\n",
                old_total, old_grow / g, (old_grow / g) / (grow / g));
    return 0;
}
