/*
 * Draws a circle of fixed pixel size over what is already rendered, and switches it off by an
 * alarm. flash sets the fields and schedules the alarm, whose callback clears the field that
 * GLRender tests first. GLRender takes the point through the model matrix to world space, has
 * windowPosition turn it into window pixels, and draws under a temporary pixel projection.
 */
#include "nodes/SoMarkRing.h"

#include <Inventor/SbViewVolume.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/elements/SoGLLazyElement.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/elements/SoViewVolumeElement.h>
#include <Inventor/elements/SoViewportRegionElement.h>
#include <Inventor/misc/SoState.h>

#include <GL/gl.h>

#include <cmath>

SO_NODE_SOURCE(SoMarkRing);

void SoMarkRing::initClass()
{
    SO_NODE_INIT_CLASS(SoMarkRing, SoNode, "SoNode");
}

SoMarkRing::SoMarkRing() : off_(turnOff, this)
{
    SO_NODE_CONSTRUCTOR(SoMarkRing);
    SO_NODE_ADD_FIELD(point, (0, 0, 0));
    SO_NODE_ADD_FIELD(on, (FALSE));
    SO_NODE_ADD_FIELD(radius, (14.0f));
}

SoMarkRing::~SoMarkRing()
{
    // The pending alarm carries this node as its data, so it must not fire once the node is gone.
    if (off_.isScheduled())
        off_.unschedule();
}

void SoMarkRing::flash(const SbVec3f& at, double seconds)
{
    // A new flash restarts the time: 3 s followed after 2 s by another 3 s ends at 5 s, not at 3
    // s.
    if (off_.isScheduled())
        off_.unschedule();
    point = at;
    on = TRUE;
    off_.setTimeFromNow(SbTime(seconds));
    off_.schedule();
}

void SoMarkRing::turnOff(void* data, SoSensor*)
{
    static_cast<SoMarkRing*>(data)->on = FALSE;
}

bool SoMarkRing::windowPosition(const SbVec3f& world, const SbViewVolume& volume, const SbViewportRegion& vp,
                                SbVec2f& out)
{
    // In front of the eye: along the viewing direction from the projection
    // point (or from the near plane of a parallel projection).
    const SbVec3f eye = volume.getProjectionType() == SbViewVolume::PERSPECTIVE
                            ? volume.getProjectionPoint()
                            : volume.getProjectionPoint() - volume.getProjectionDirection() * 1e6f;
    // Without this test the perspective division would mirror a point behind the eye into the
    // picture.
    if ((world - eye).dot(volume.getProjectionDirection()) <= 0)
        return false;
    SbVec3f screen;
    volume.projectToScreen(world, screen);
    const SbVec2s origin = vp.getViewportOriginPixels();
    const SbVec2s size = vp.getViewportSizePixels();
    // projectToScreen gives 0 to 1 across the viewport: with size 800 x 600 and origin (100, 0),
    // (0.5, 0.25) becomes (500, 150). Points beyond the sides still return true.
    out.setValue(screen[0] * size[0] + origin[0], screen[1] * size[1] + origin[1]);
    return std::isfinite(out[0]) && std::isfinite(out[1]);
}

void SoMarkRing::GLRender(SoGLRenderAction* action)
{
    if (!on.getValue())
        return;
    SoState* state = action->getState();
    SbVec3f world;
    SoModelMatrixElement::get(state).multVecMatrix(point.getValue(), world);
    const SbViewportRegion& vp = SoViewportRegionElement::get(state);
    SbVec2f centre;
    if (!windowPosition(world, SoViewVolumeElement::get(state), vp, centre))
        return;
    const SbVec2s origin = vp.getViewportOriginPixels();
    const SbVec2s size = vp.getViewportSizePixels();

    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is one pixel, with the viewport's origin included as in windowPosition.
    glOrtho(origin[0], origin[0] + size[0], origin[1], origin[1] + size[1], -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // A dark ring under a bright one: seen on light and dark points alike.
    const float r = radius.getValue();
    const struct {
        float width;
        GLubyte rgb[3];
    } rings[] = {{4.0f, {0, 0, 0}}, {2.0f, {255, 220, 0}}};
    // Order matters with the depth test off: the narrower line must come second to leave a dark
    // edge on both sides.
    for (const auto& ring : rings) {
        glLineWidth(ring.width);
        glColor3ubv(ring.rgb);
        glBegin(GL_LINE_LOOP);
        for (int i = 0; i < 48; ++i) {
            const double a = 2.0 * M_PI * i / 48;
            glVertex2d(centre[0] + r * std::cos(a), centre[1] + r * std::sin(a));
        }
        glEnd();
    }
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
    // The colour was set behind the lazy element's back.
    SoGLLazyElement::getInstance(state)->reset(state, SoLazyElement::DIFFUSE_MASK);
}
