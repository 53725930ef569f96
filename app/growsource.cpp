#include "app/growsource.h"

#include "base/stopwatch.h"
#include "labelling/shownmap.h"
#include "planar/regiongrow.h"
#include "scan/ptx.h"

#include <Inventor/nodes/SoCoordinate3.h>

#include <QCursor>
#include <QGuiApplication>

#include <climits>
#include <cstdio>

GrowSource::GrowSource() = default;
GrowSource::~GrowSource() = default;

void GrowSource::reset()
{
    grid_.reset();
}

const GrowGrid* GrowSource::get(const ptx_master* scan, const std::shared_ptr<const ShownMap>& shown,
                                const SoCoordinate3* coords)
{
    if (grid_)
        return grid_.get();
    // The walk numbers grid positions in 32 bits, as the point set does.
    if (!scan || !shown || !coords || shown->points() <= 0 || coords->point.getNum() < shown->points() ||
        static_cast<long long>(scan->rows) * scan->cols > INT_MAX)
        return nullptr;
    // A second or more on a big scan: the pointer says so.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const ptxtext::stopwatch watch;
    double phi0, dphi, theta0, dtheta;
    scan->get_params(phi0, dphi, theta0, dtheta);
    auto grid = std::make_unique<GrowGrid>();
    grid->build(shown, coords->point.getValues(0), dphi, dtheta);
    const double s = watch.seconds();
    QGuiApplication::restoreOverrideCursor();
    std::printf("Grow: normals of %d points in %.2f s\n", grid->map->points(), s);
    grid_ = std::move(grid);
    return grid_.get();
}
