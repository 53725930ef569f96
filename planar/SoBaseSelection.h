// Puts a selection tool under a plane constraint: shows a plane selector
// first, and once its plane is fitted puts the tool in the selector's place,
// keeping the plane's display beside it. The window then asks validPt for
// every point the tool would label.
#pragma once

#include <Inventor/SbVec3f.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoSubNode.h>

#include <vector>

class planeSelect;

class SoBaseSelection : public SoSeparator {
    SO_NODE_HEADER(SoBaseSelection);

public:
    static void initClass();
    explicit SoBaseSelection(SoGroup* tool = nullptr);

    SoGroup* tool;
    SoGroup* active;
    planeSelect* selector;
    std::vector<planeSelect*> selectors;

    SoGroup* swap();
    static void doneCB(void* data);

    // Only selectors that have fitted their plane take part: before any fit
    // the distance is 0 and no point is valid.
    float getDist(SbVec3f p) const;
    SbBool validPt(SbVec3f p) const;
    bool hasPlane() const;

protected:
    ~SoBaseSelection() override;

private:
    bool decorated = false;
};
