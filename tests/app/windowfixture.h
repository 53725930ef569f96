// A real CoinWindow on a small scan, shown under the test X server, driven
// through its widgets and the viewer's GL widget.
#pragma once

#include "tests/app/appdriver.h"
#include "classes/classify.h"
#include "tests/support/patience.h"
#include "tests/support/testsupport.h"

#include <QPoint>
#include <QStringList>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace testsupport {
struct Frame;
struct Rgb;
}  // namespace testsupport

namespace wintest {

using Xyz = std::array<double, 3>;

// Writes a PTX scan of rows x cols positions; (0, 0, 0) is an empty one.
void writeScan(const std::string& path, int rows, int cols, const std::vector<Xyz>& pts);
// rows x cols points in the plane z = 1 at x = column, y = row, with the
// grid positions in empty left without a point.
std::vector<Xyz> planeGrid(int rows, int cols, const std::vector<int>& empty = {});
// Writes a label file holding these ids, one per grid position.
void writeLabels(const std::string& path, const std::vector<int>& ids);
// A side x side plane grid at scan and its labels at labels: the left half
// of every row ground (id 1), the right half unlabelled.
void writeHalfGround(const std::string& scan, const std::string& labels, int side);

// Catalogue used by the window tests: ground (id 1), wall (2), roof (3),
// then "none" (-20) appended as the program does.
void fillClasses(classify& classes);
constexpr int ground = 0, wall = 1, roof = 2, none = 3;

// Lets events run until done() holds or ms milliseconds have passed;
// whether it holds.
bool waitFor(const std::function<bool()>& done, int ms = testsupport::patienceMs);

// Runs the program's main loop, with f called from it shortly after it
// starts; false when the loop had to be ended by a 10 s watchdog rather
// than by the window closing.
bool runMainLoop(QObject* context, const std::function<void()>& f);

// Whether a pixel within two of at (GL widget coordinates, as pixelOf gives
// them) of a grabbed frame shows colour.
bool colourNear(const testsupport::Frame& f, QPoint at, const testsupport::Rgb& colour);

using testsupport::underFileSizeLimit;

class WindowTest : public testing::Test {
protected:
    WindowTest();
    ~WindowTest() override;

    // Builds the window on the scan (and labels), shows it and turns the
    // viewer's camera handling off so that mouse events reach the tools.
    void open(const std::string& scan, const std::string& labels = "") { app.open(scan, labels); }

    QWidget* gl() const { return app.gl(); }
    // Where shown point idx lies in the GL widget (Qt coordinates).
    QPoint pixelOf(int idx) const { return app.pixelOf(idx); }
    QPoint pixelOf(const std::array<float, 3>& world) const { return app.pixelOf(world); }

    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton) { app.press(at, button); }
    void moveTo(QPoint at) { app.moveTo(at); }
    void release(QPoint at, Qt::MouseButton button = Qt::LeftButton) { app.release(at, button); }
    void stroke(QPoint at) { app.stroke(at); }  // press and release in place
    void key(int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier) { app.key(qtKey, mods); }
    void undo() { key(Qt::Key_Z, Qt::ControlModifier); }

    // A stock polygon lasso with real events: a click at every corner, then
    // a second press at the last corner shortly after its click closes it.
    void lasso(const std::vector<QPoint>& corners) { app.lasso(corners); }

    void clickTool(const char* text) { app.clickTool(text); }  // a radio button of the tool window
    void clickButton(QWidget* top, const char* text) { app.clickButton(top, text); }
    void chooseClass(int classIdx) { app.chooseClass(classIdx); }    // clicks the row of the label list
    void protectClass(int classIdx) { app.protectClass(classIdx); }  // clicks the row's check box

    int classOf(int idx) const { return app.classOf(idx); }
    bool shown(int idx) const { return app.shown(idx); }
    int scanCopiesInGraph() const { return app.scanCopiesInGraph(); }
    // What the settings box shows, top to bottom (rows left to right): "label:<text>", "slider",
    // "<class>:<text>" for buttons, the class name for anything else.
    std::vector<std::string> settingsTexts() const;

    testsupport::TempDir dir;
    classify classes;
    ScriptedDialogs dialogs;
    App app{&classes, &dialogs};
};

}  // namespace wintest
