/*
 * Prepares the grid and normals for growing a region over the scan's points, either in the
 * background from start() or directly in get(). Grid, job and timing live in one Build, whose
 * atomic ok tells whether the grid may be used. A finished background build reports through a
 * queued call that has notifier_ as its context. get() does not compare the kept grid with its
 * arguments, so another scan needs reset() or start() first.
 */
#include "app/growsource.h"

#include "base/background.h"
#include "base/parallel.h"
#include "base/stopwatch.h"
#include "labelling/shownmap.h"
#include "planar/regiongrow.h"
#include "scan/ptx.h"

#include <Inventor/nodes/SoCoordinate3.h>

#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <climits>
#include <cstdio>

struct GrowSource::Build {
    GrowGrid grid;
    std::atomic<bool> ok{false};
    double seconds = 0;
    std::unique_ptr<ptxtext::BackgroundJob> job;  // last: it goes first, while the rest still stands
};

namespace {

void printBuilt(int points, double seconds)
{
    std::printf("Grow: normals of %d points in %.2f s\n", points, seconds);
    std::fflush(stdout);
}

}  // namespace

GrowSource::GrowSource() = default;

GrowSource::~GrowSource()
{
    reset();
}

// The order matters: destroying the Build ends its job, and until then a running task may still
// use the notifier as its context. Deleting the notifier afterwards drops a report that is queued
// but not yet delivered.
void GrowSource::reset()
{
    build_.reset();
    notifier_.reset();
}

bool GrowSource::ready() const
{
    return build_ && build_->ok;
}

// A grid made inside get() has no job, so it does not count as building.
bool GrowSource::building() const
{
    return build_ && build_->job && !build_->job->done();
}

// The product is taken in 64 bits so that it cannot overflow before the comparison: 50000 rows by
// 50000 columns give 2,500,000,000, above INT_MAX (2,147,483,647), and are refused.
bool GrowSource::usable(const ptx_master* scan, const std::shared_ptr<const ShownMap>& shown,
                        const SoCoordinate3* coords)
{
    // The walk numbers grid positions in 32 bits, as the point set does.
    return scan && shown && coords && shown->points() > 0 && coords->point.getNum() >= shown->points() &&
           static_cast<long long>(scan->rows) * scan->cols <= INT_MAX;
}

void GrowSource::start(const ptx_master* scan, std::shared_ptr<const ShownMap> shown, const SoCoordinate3* coords,
                       std::function<void(int, double)> ready)
{
    reset();
    if (!usable(scan, shown, coords))
        return;
    build_ = std::make_unique<Build>();
    notifier_ = std::make_unique<QObject>();
    Build* b = build_.get();
    QObject* context = notifier_.get();
    const SbVec3f* xyz = coords->point.getValues(0);
    // Copied, so that a later setAfterTask() does not change the function under the running
    // threads.
    const std::function<void()> after = afterTask_;
    // The task holds plain pointers to the Build and the notifier, which the order in reset()
    // keeps valid. It uses the job passed in, since b->job may not be assigned yet when it begins.
    b->job = std::make_unique<ptxtext::BackgroundJob>(
        ptxtext::machine_threads(), [b, scan, shown, xyz, context, ready, after](ptxtext::BackgroundJob& job) {
            const ptxtext::stopwatch watch;
            double phi0, dphi, theta0, dtheta;
            // Off the worker pool, which the person's work needs meanwhile;
            // a file-backed scan reads through one file position.
            if (scan->in_memory)
                scan->get_params(phi0, dphi, theta0, dtheta,
                                 [&](int tasks, const std::function<void(int)>& work) { job.run(tasks, work); });
            else
                scan->get_params(phi0, dphi, theta0, dtheta);
            // Returning here or after a failed build leaves ok false, so get() does not hand out a
            // partial grid.
            if (job.cancelled())
                return;
            const bool built = b->grid.build(shown, xyz, dphi, dtheta,
                                             [&](int tasks, const std::function<void(int)>& work) {
                                                 return job.run(tasks, [&](int task) {
                                                     work(task);
                                                     if (after)
                                                         after();
                                                 });
                                             });
            if (!built)
                return;
            b->seconds = watch.seconds();
            // Set after the grid and the seconds: a thread that sees ok true also sees both
            // complete.
            b->ok = true;
            const int points = b->grid.map->points();
            // Carries copies of the numbers, so the call does not depend on the Build when the
            // event loop gets to it.
            QMetaObject::invokeMethod(
                context,
                [ready, points, seconds = b->seconds] {
                    printBuilt(points, seconds);
                    if (ready)
                        ready(points, seconds);
                },
                Qt::QueuedConnection);
        });
}

const GrowGrid* GrowSource::get(const ptx_master* scan, const std::shared_ptr<const ShownMap>& shown,
                                const SoCoordinate3* coords)
{
    if (build_ && build_->job) {
        if (!build_->job->done()) {
            // The person asked for it: the wait shows, and this thread helps.
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            try {
                build_->job->finish();
            } catch (...) {
                // A build that threw counts as not finished and falls through to the direct build
                // below.
                build_->ok = false;
            }
            QGuiApplication::restoreOverrideCursor();
        }
        if (build_->ok)
            return &build_->grid;
    } else if (build_ && build_->ok) {
        // Left by an earlier get(), which builds without a job.
        return &build_->grid;
    }
    if (!usable(scan, shown, coords))
        return nullptr;
    // None started, or it did not finish: built here, on every core.
    reset();
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const ptxtext::stopwatch watch;
    double phi0, dphi, theta0, dtheta;
    scan->get_params(phi0, dphi, theta0, dtheta);
    build_ = std::make_unique<Build>();
    build_->grid.build(shown, coords->point.getValues(0), dphi, dtheta);
    build_->seconds = watch.seconds();
    build_->ok = true;
    QGuiApplication::restoreOverrideCursor();
    // This path prints the same line but does not call the function given to start().
    printBuilt(build_->grid.map->points(), build_->seconds);
    return &build_->grid;
}
