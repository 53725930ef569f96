// The open scan's grid as the "Grow" tool walks it: the grid map, the
// scanner's spacing and every normal. Built in the background once the scan
// is shown, on threads of the lowest priority (base/background), and kept
// while the scan is open; a click before it is ready waits for it with a busy
// cursor, the waiting thread taking part in the work. Closing or another scan
// cancels a build still running.
#pragma once

#include <functional>
#include <memory>

struct GrowGrid;
class QObject;
class ShownMap;
class ptx_master;
class SoCoordinate3;

class GrowSource {
public:
    GrowSource();
    ~GrowSource();  // cancels a build still running and waits for its threads
    GrowSource(const GrowSource&) = delete;
    GrowSource& operator=(const GrowSource&) = delete;

    // Forgets what was built or is being built (another scan, closing).
    void reset();
    // Starts building the grid of scan, whose shown points are shown's
    // positions with the coordinates of coords (which must stay until
    // reset()). When it is done, ready(points, seconds) is called through
    // the GUI thread's event loop, and the line "Grow: normals of N points
    // in S s" is printed.
    void start(const ptx_master* scan, std::shared_ptr<const ShownMap> shown, const SoCoordinate3* coords,
               std::function<void(int points, double seconds)> ready);
    // The grid: waits for the build when it is running, builds it now when
    // none was started or it did not finish. Null without a scan or points.
    const GrowGrid* get(const ptx_master* scan, const std::shared_ptr<const ShownMap>& shown,
                        const SoCoordinate3* coords);

    bool ready() const;     // built and kept
    bool building() const;  // started and not yet done

    // For tests: called on the build's threads after each of its tasks.
    void setAfterTask(std::function<void()> f) { afterTask_ = std::move(f); }

private:
    struct Build;
    static bool usable(const ptx_master* scan, const std::shared_ptr<const ShownMap>& shown,
                       const SoCoordinate3* coords);

    std::unique_ptr<Build> build_;
    std::unique_ptr<QObject> notifier_;  // the ready call's context: gone with the build it is for
    std::function<void()> afterTask_;
};
