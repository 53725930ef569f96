// A fixture that shows a point scene in a real GL window: under the square
// camera (or one of the test's), points drawn at a given size, the point set
// at full quality throughout.
#pragma once

#include "tests/nodes/nodetest.h"
#include "tests/support/glview.h"

#include <Inventor/Qt/SoQtRenderArea.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoDrawStyle.h>

#include <gtest/gtest.h>

#include <memory>

namespace nodetest {

class PointViewTest : public testing::Test {
protected:
    static void SetUpTestSuite() { initNodeClasses(); }

    // A w x h window on background showing scene; camera (ref'd by the
    // scene) in place of the square camera when given.
    void showOn(const SbColor& background, PointScene& scene, float pointSize, int w, int h,
                SoCamera* camera = nullptr)
    {
        view = std::make_unique<testsupport::GlView>(w, h);
        root = new SoSeparator;
        root->ref();
        root->renderCaching = SoSeparator::OFF;
        root->addChild(camera ? camera : squareCamera());
        style = new SoDrawStyle;
        style->style = SoDrawStyle::POINTS;
        style->pointSize = pointSize;
        root->addChild(style);
        root->addChild(scene.root);
        points = scene.points;
        points->setLevelOfDetail(false);
        view->area()->setBackgroundColor(background);
        view->setScene(root);
    }
    void TearDown() override
    {
        if (view)
            view->setScene(nullptr);
        if (root)
            root->unref();
    }

    std::unique_ptr<testsupport::GlView> view;
    SoSeparator* root = nullptr;
    SoDrawStyle* style = nullptr;
    SoIndexedNew* points = nullptr;
};

}  // namespace nodetest
