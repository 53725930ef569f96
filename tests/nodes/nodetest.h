// Shared set-up for the scene node tests (header only, so that window-free
// tests keep gtest's own main).
#pragma once

#include "nodes/SoCursor.h"
#include "nodes/SoIndexedNew.h"

#include <Inventor/SbColor.h>
#include <Inventor/SbVec3f.h>
#include <Inventor/SoDB.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include <vector>

namespace nodetest {

// SoDB::init and this folder's node classes, once per process.
inline void initNodeClasses()
{
    SoDB::init();
    if (SoIndexedNew::getClassTypeId() == SoType::badType())
        SoIndexedNew::initClass();
    if (SoCursor::getClassTypeId() == SoType::badType())
        SoCursor::initClass();
}

// Looks down -z at a 10 x 10 square around the origin: in a 100 x 100
// viewport world x maps to pixel 10 x + 50 and world y to 10 y + 50.
inline SoOrthographicCamera* squareCamera()
{
    auto* cam = new SoOrthographicCamera;
    cam->position = SbVec3f(0, 0, 10);
    cam->height = 10;
    cam->nearDistance = 1;
    cam->farDistance = 20;
    return cam;
}

// Material, binding, coordinates and the point set, filled as the main
// window fills them: coordIndex[i] = i, visIndex[i] = TRUE, materialIndex[i]
// the point's class.
struct PointScene {
    SoSeparator* root = nullptr;
    SoMaterial* material = nullptr;
    SoMaterialBinding* binding = nullptr;
    SoCoordinate3* coords = nullptr;
    SoIndexedNew* points = nullptr;

    PointScene(const std::vector<SbVec3f>& pts, const std::vector<SbColor>& colours,
               const std::vector<int>& classOfPoint)
    {
        root = new SoSeparator;
        root->ref();
        material = new SoMaterial;
        material->diffuseColor.setValues(0, static_cast<int>(colours.size()), colours.data());
        binding = new SoMaterialBinding;
        binding->value = SoMaterialBinding::PER_VERTEX_INDEXED;
        coords = new SoCoordinate3;
        coords->point.setValues(0, static_cast<int>(pts.size()), pts.data());
        points = new SoIndexedNew;
        const int n = static_cast<int>(pts.size());
        std::vector<int32_t> index(n), cls(n);
        for (int k = 0; k < n; ++k) {
            index[k] = k;
            cls[k] = classOfPoint.at(k);
        }
        points->coordIndex.setValues(0, n, index.data());
        points->visIndex.setValues(0, n, std::vector<SbBool>(n, TRUE).data());
        points->materialIndex.setValues(0, n, cls.data());
        root->addChild(material);
        root->addChild(binding);
        root->addChild(coords);
        root->addChild(points);
    }
    ~PointScene() { root->unref(); }
    PointScene(const PointScene&) = delete;
    PointScene& operator=(const PointScene&) = delete;
};

}  // namespace nodetest
