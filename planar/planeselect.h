// Lasso node that selects nothing: it gathers the points inside one lasso,
// fits a plane through them and then judges any point by its distance to
// that plane. The plane-constrained wrapper drives it. Its lasso is the
// stock lasso node's clicked polygon, on the project's own node so that the
// scan's points are gathered through their screen index.
#pragma once

#include "select/SoPolySelection.h"

#include <Inventor/SbPlane.h>
#include <Inventor/SbVec3f.h>
#include <Inventor/SbMatrix.h>
#include <Inventor/fields/SoSFFloat.h>
#include <Inventor/nodes/SoSubNode.h>

#include <Eigen/Core>

#include <vector>

class SoArrow;
class SoCallbackAction;
class SoChildList;
class SoPrimitiveVertex;
class SoSelection;

class planeSelect : public SoPolySelection {
    SO_NODE_HEADER(planeSelect);

public:
    static void initClass();
    explicit planeSelect(void* unused = nullptr);

    SbPlane plane;
    std::vector<SbVec3f> chosen;
    bool choosing;
    SoSFFloat dist;
    SoChildList* decorations;
    SoArrow* arrow;
    bool invert;
    void* doneData;
    void (*doneCallback)(void*);

    static SbBool pointCB(void* data, SoCallbackAction* action, const SoPrimitiveVertex* v);
    static void stopSelect(void* data, SoSelection* sel);
    static int bestIdx(Eigen::Vector3cf evals);

    // Centres points in place and decomposes their scatter matrix with the
    // general eigen solver; the fit and the row features share it. No
    // points: centre 0, identity matrix.
    static void get_cov_ctr(std::vector<SbVec3f>& points, SbVec3f& centre,
                            Eigen::Vector3cf& evals, Eigen::Matrix3cf& evecs);
    // The same with the symmetric solver: the same decomposition up to the
    // last digits and the signs, in a quarter of the time, for the many
    // small fits of the grid normals.
    static void get_cov_ctr_symmetric(std::vector<SbVec3f>& points, SbVec3f& centre,
                                      Eigen::Vector3cf& evals, Eigen::Matrix3cf& evecs);

    void setDist(float t);
    // Before a fit there is no plane: distance 0, and no point is valid.
    float getDist(const SbVec3f& p) const;
    int validPt(const SbVec3f& p) const;
    bool hasPlane() const { return !choosing; }

    // The display nodes made by the fit, not the node's own children.
    virtual SoChildList* getChildren();
    using SoPolySelection::getChildren;

protected:
    ~planeSelect() override;
};

// Mean of the points; every point becomes its offset from the mean.
SbVec3f center(std::vector<SbVec3f>& chosen);
// Identity plus the sum of p p^T in the upper-left 3x3 block.
SbMatrix cov(const std::vector<SbVec3f>& chosen);
