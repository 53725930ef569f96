#include "app/findview.h"

#include <Inventor/SbRotation.h>
#include <Inventor/nodes/SoOrthographicCamera.h>

#include <algorithm>
#include <cmath>

namespace findview {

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

}  // namespace findview
