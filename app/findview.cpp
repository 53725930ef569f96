#include "app/findview.h"

#include "labelling/labelling.h"
#include "nodes/SoCursor.h"
#include "nodes/SoIndexedNew.h"
#include "panels/classrowdelegate.h"

#include <Inventor/SbRotation.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/nodes/SoCoordinate3.h>

#include <QObject>
#include <Inventor/nodes/SoOrthographicCamera.h>

#include <algorithm>
#include <cmath>

namespace findview {

namespace {

// Whether point k of the scan's point set is drawn (neither its class nor
// its comparison cell hidden).
bool drawn(SoNode* scan, int k)
{
    SoSearchAction search;
    search.setType(SoIndexedNew::getClassTypeId());
    search.apply(scan);
    if (!search.getPath())
        return true;
    const auto* points = static_cast<const SoIndexedNew*>(search.getPath()->getTail());
    return k >= points->visIndex.getNum() || points->visIndex[k];
}

}  // namespace

float viewingDistance(const SbBox3f& scan)
{
    if (scan.isEmpty())
        return kFarthest;
    const SbVec3f span = scan.getMax() - scan.getMin();
    const float diagonal = span.length();
    const float d = std::min(kFarthest, kShareOfScan * diagonal);
    return std::isfinite(d) && d > 0 ? d : kFarthest;
}

void lookAt(SoCamera* camera, const SbVec3f& point, float distance)
{
    SbVec3f direction;
    camera->orientation.getValue().multVec(SbVec3f(0, 0, -1), direction);
    camera->position = point - direction * distance;
    camera->focalDistance = distance;
    if (camera->isOfType(SoOrthographicCamera::getClassTypeId()))
        static_cast<SoOrthographicCamera*>(camera)->height = 2 * distance;
}

QString findUnlabeled(const Labelling& labelling, int none, const SoCoordinate3* coords, SoNode* scan,
                      const SbViewportRegion& viewport, SoCamera* camera, SoCursor* cursor, double markSeconds)
{
    const long long left = labelling.counts().count(none);
    if (left == 0)
        return QObject::tr("No unlabelled point is left");
    const int32_t* cls = labelling.classes();
    const SbVec3f* xyz = coords->point.getValues(0);
    const int n = std::min(labelling.size(), coords->point.getNum());
    // A point at infinity or NaN has no place to look at: the camera would
    // take its coordinates and show nothing from then on.
    auto finite = [](const SbVec3f& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); };
    int k = n - 1;
    while (k >= 0 && !(cls[k] == none && finite(xyz[k])))
        --k;
    const QString points = left == 1 ? QObject::tr("point") : QObject::tr("points");
    if (k < 0)
        return QObject::tr("%1 unlabelled %2 left, none with a place to look at").arg(groupedNumber(left), points);
    // From a viewing distance: on the point itself the camera showed nothing.
    SoGetBoundingBoxAction box(viewport);
    box.apply(scan);
    lookAt(camera, xyz[k], viewingDistance(box.getBoundingBox()));
    cursor->flashMark(xyz[k], camera, markSeconds);
    // The ring around nothing would say nothing of why.
    if (!drawn(scan, k))
        return QObject::tr("%1 unlabelled %2 left; the view moved onto the last of them, which is hidden: show its "
                           "class or its cell of the comparison table to see it")
            .arg(groupedNumber(left), points);
    return QObject::tr("%1 unlabelled %2 left; the view moved onto the last of them").arg(groupedNumber(left), points);
}

}  // namespace findview
