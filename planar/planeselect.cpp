/*
 * Gathers the points of a lasso, fits a plane through them and then judges points by their
 * distance to it. While choosing is true, pointCB fills chosen; when the lasso finishes,
 * stopSelect fits through get_cov_ctr, takes the eigenvector of the smallest eigenvalue as the
 * normal, builds the arrow and calls doneCallback. From then on getDist and validPt answer from
 * the stored plane.
 */
#include "planar/planeselect.h"

#include "nodes/SoArrow.h"

#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/details/SoPointDetail.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/nodes/SoMaterial.h>

#include <Eigen/Eigenvalues>

#include <cmath>
#include <cstdio>

SO_NODE_SOURCE(planeSelect);

void planeSelect::initClass()
{
    // Deriving from an unregistered type fails silently in release builds.
    SoPolySelection::initClass();
    SO_NODE_INIT_CLASS(planeSelect, SoPolySelection, "SoPolySelection");
}

planeSelect::planeSelect(void*)
    : choosing(true),
      decorations(new SoChildList(this, 1)),
      arrow(nullptr),
      invert(false),
      doneData(nullptr),
      doneCallback(nullptr)
{
    SO_NODE_CONSTRUCTOR(planeSelect);
    dist.setValue(0.1f);
    lassoType = SoPenSelection::LASSO;
    lassoPolicy = SoPenSelection::PART;
    addFinishCallback(planeSelect::stopSelect, this);
    setPointFilterCallback(planeSelect::pointCB, this);
}

planeSelect::~planeSelect()
{
    delete decorations;
}

// Returning FALSE keeps the point out of the selection; its position is already in chosen by then.
// The index is only printed, -1 when the vertex carries no point detail.
SbBool planeSelect::pointCB(void* data, SoCallbackAction*, const SoPrimitiveVertex* v)
{
    planeSelect* self = static_cast<planeSelect*>(data);
    self->chosen.push_back(v->getPoint());
    const SoDetail* detail = v->getDetail();
    const int index = detail && detail->isOfType(SoPointDetail::getClassTypeId())
                          ? static_cast<const SoPointDetail*>(detail)->getCoordinateIndex()
                          : -1;
    printf("%d\n", index);
    return FALSE;
}

// Index of the eigenvalue smallest in magnitude, the earlier one on a tie: (9, 1, 5) fails the
// first test, passes the second and gives 1. Needed because the general solver returns eigenvalues
// in no fixed order.
int planeSelect::bestIdx(Eigen::Vector3cf evals)
{
    const float a = std::abs(evals[0]);
    const float b = std::abs(evals[1]);
    const float c = std::abs(evals[2]);
    if (b >= a && c >= a)
        return 0;
    if (c >= b && a >= b)
        return 1;
    return 2;
}

SbVec3f center(std::vector<SbVec3f>& chosen)
{
    if (chosen.empty())
        return SbVec3f(0, 0, 0);
    // Plain float arithmetic: the vector operators are library calls.
    float sum[3] = {0, 0, 0};
    for (const SbVec3f& p : chosen)
        for (int j = 0; j < 3; ++j)
            sum[j] += p.getValue()[j];
    const float inv = 1.0f / static_cast<float>(chosen.size());
    const float c[3] = {sum[0] * inv, sum[1] * inv, sum[2] * inv};
    for (SbVec3f& p : chosen)
        p.setValue(p[0] - c[0], p[1] - c[1], p[2] - c[2]);
    return SbVec3f(c[0], c[1], c[2]);
}

// Starting from the identity adds 1 to each eigenvalue and leaves the eigenvectors and their order
// alone. Offsets (-1, 0, 0) and (1, 0, 0) give the diagonal 3, 1, 1: the two smallest tie, so
// points on one line do not settle a normal.
SbMatrix cov(const std::vector<SbVec3f>& chosen)
{
    // Summed in plain floats (the matrix's element access is a library call
    // per element), in the same order, so the sums are the same.
    float a[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const SbVec3f& p : chosen) {
        const float* v = p.getValue();
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                a[j][k] += v[j] * v[k];
    }
    SbMatrix m = SbMatrix::identity();
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            m[j][k] = a[j][k];
    return m;
}

namespace {

// The centred points' scatter matrix as the solvers take it.
Eigen::Matrix3f scatterOf(std::vector<SbVec3f>& points, SbVec3f& centre)
{
    // Must come before cov, which subtracts no mean itself and relies on points already being
    // offsets.
    centre = center(points);
    const SbMatrix m = cov(points);
    Eigen::Matrix3f scatter;
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            scatter(j, k) = m[j][k];
    return scatter;
}

}  // namespace

void planeSelect::get_cov_ctr(std::vector<SbVec3f>& points, SbVec3f& centre,
                              Eigen::Vector3cf& evals, Eigen::Matrix3cf& evecs)
{
    // The general solver: its digits are those of the saved heights and
    // decide which side of the threshold a point falls on.
    Eigen::EigenSolver<Eigen::Matrix3f> solver(scatterOf(points, centre), true);
    evals = solver.eigenvalues();
    evecs = solver.eigenvectors();
}

void planeSelect::get_cov_ctr_symmetric(std::vector<SbVec3f>& points, SbVec3f& centre,
                                        Eigen::Vector3cf& evals, Eigen::Matrix3cf& evecs)
{
    // This solver sorts its eigenvalues in increasing order, so column 0 belongs to the smallest.
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3f> solver(scatterOf(points, centre));
    evals = solver.eigenvalues().cast<std::complex<float>>();
    evecs = solver.eigenvectors().cast<std::complex<float>>();
}

void planeSelect::stopSelect(void* data, SoSelection*)
{
    planeSelect* self = static_cast<planeSelect*>(data);
    if (!self->choosing)
        return;
    // An empty lasso leaves choosing and both callbacks as they were, so the next lasso can try
    // again.
    if (self->chosen.empty()) {
        puts("No points chosen");
        return;
    }

    SbVec3f c;
    Eigen::Vector3cf evals;
    Eigen::Matrix3cf evecs;
    // From here on chosen holds offsets from c, no longer positions.
    get_cov_ctr(self->chosen, c, evals, evecs);
    const int k = bestIdx(evals);
    // Eigenvectors are columns; the matrix is symmetric, so dropping the imaginary parts loses
    // nothing.
    SbVec3f n(evecs(0, k).real(), evecs(1, k).real(), evecs(2, k).real());

    self->plane = SbPlane(n, c);
    self->choosing = false;

    // Shown pointing towards the side of the origin (the scanner); the
    // stored plane keeps the solver's orientation, distances are unsigned.
    if (n.dot(c) > 0)
        n.negate();

    SoMaterial* material = new SoMaterial;
    material->transparency = 0.5f;
    self->decorations->append(material);

    self->arrow = new SoArrow(c, c + n, 0.1f);
    self->arrow->cylLength = self->dist.getValue();
    self->decorations->append(self->arrow);

    self->removeFinishCallback(planeSelect::stopSelect, self);
    self->setPointFilterCallback(nullptr, nullptr);

    if (self->doneCallback)
        self->doneCallback(self->doneData);
}

void planeSelect::setDist(float t)
{
    dist.setValue(t);
    // Before the fit there is no arrow to update; stopSelect reads dist when it makes one.
    if (arrow)
        arrow->cylLength = dist.getValue();
}

float planeSelect::getDist(const SbVec3f& p) const
{
    if (choosing)
        return 0.0f;
    return std::fabs(plane.getDistance(p));
}

int planeSelect::validPt(const SbVec3f& p) const
{
    if (choosing)
        return FALSE;
    const float d = std::fabs(plane.getDistance(p));
    const float t = dist.getValue();
    // Both comparisons are strict, so a point exactly at the threshold is valid neither way. With
    // dist 0.1, a distance of 0.05 passes normally and 0.2 passes with invert.
    return invert ? d > t : d < t;
}

SoChildList* planeSelect::getChildren()
{
    return decorations;
}
