// What the tools of the main window label through: their points go straight
// to the labelling (the current class, every rule), while what they ask of
// the scene (viewport, root, nodes) is the window's to answer.
#pragma once

#include "select/SelectionHost.h"

class Labelling;

class LabellingHost : public SelectionHost {
public:
    // scene answers the questions about the scene; both outlive this.
    LabellingHost(Labelling& labelling, const SelectionHost& scene);

    void beginStroke() override;
    bool label_point(int idx) override;
    void label_points(const int32_t* idx, std::size_t count) override;
    void endStep() override;

    SbViewportRegion viewportRegion() const override { return scene_.viewportRegion(); }
    SoNode* sceneRoot() const override { return scene_.sceneRoot(); }
    SoCoordinate3* coordNode() const override { return scene_.coordNode(); }
    SoIndexedNew* pointSet() const override { return scene_.pointSet(); }
    SoMaterial* materialNode() const override { return scene_.materialNode(); }

private:
    Labelling& labelling_;
    const SelectionHost& scene_;
};
