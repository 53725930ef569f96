// Where "Find unlabeled" puts the camera: a viewing distance back from the
// point it found, looking at it along the current view direction, so that
// the point and what surrounds it are in view.
#pragma once

#include <Inventor/SbBox3f.h>
#include <Inventor/SbVec3f.h>

#include <QString>

class Labelling;
class SbViewportRegion;
class SoCamera;
class SoCoordinate3;
class SoCursor;
class SoNode;

namespace findview {

constexpr float kFarthest = 2.0f;      // metres
constexpr float kShareOfScan = 0.05f;  // of the diagonal of the scan's box

// The smaller of kFarthest and kShareOfScan of the box's diagonal;
// kFarthest for an empty or degenerate box.
float viewingDistance(const SbBox3f& scan);

// Keeps the camera's orientation; moves it back from the point by distance
// along its view direction and aims its focal point (the examiner's centre
// of rotation) at the point. An orthographic camera's view height becomes
// twice the distance, so that it shows as much as the perspective one.
void lookAt(SoCamera* camera, const SbVec3f& point, float distance);

// "Find unlabeled": the camera looks at the last point of class none that
// has a place to look at (coordinates coords, the scan's scene under scan)
// and the cursor rings it for markSeconds. What to say of it: how many are
// left, or that none is, or that none has a place.
QString findUnlabeled(const Labelling& labelling, int none, const SoCoordinate3* coords, SoNode* scan,
                      const SbViewportRegion& viewport, SoCamera* camera, SoCursor* cursor, double markSeconds);

}  // namespace findview
