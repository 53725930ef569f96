// A first-person viewer for walking through a scan: keys move the camera in
// its own frame, the mouse turns it while the pointer is held at the centre
// of the view, button 2 jumps close to the picked point, and Q switches
// between this viewing mode and passing events on to the scene.
#pragma once

#include <Inventor/Qt/viewers/SoQtViewer.h>
#include <Inventor/SbVec2s.h>

class SoQtWorldViewer : public SoQtViewer {
public:
    explicit SoQtWorldViewer(QWidget* parent = nullptr, const char* name = nullptr,
                             SbBool embed = TRUE, SoQtViewer::Type type = SoQtViewer::BROWSER);
    ~SoQtWorldViewer() override;

protected:
    void sizeChanged(const SbVec2s& size) override;
    SbBool processSoEvent(const SoEvent* const event) override;

private:
    void moveInCameraFrame(const SbVec3f& offset);
    void toggleMode();
    void jumpTowardsPick(const SbVec2s& where);
    void turn(const SbVec2s& where);

    SbVec2s center;
    bool skipNext = false;
};
