/*
 * Writes small scans and label files, runs the event loop within time limits, and drives a real
 * window for the tests. The free functions prepare input and check frames; WindowTest owns the
 * catalogue, the dialogs and the app that points to both. Scans and labels are both written row by
 * row, so entry r * cols + c means the same point in each.
 */
#include "tests/app/windowfixture.h"

#include "app/settingsstore.h"
#include "tests/support/glview.h"

#include <Inventor/Qt/SoQt.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace wintest {

void writeScan(const std::string& path, int rows, int cols, const std::vector<Xyz>& pts)
{
    std::string text = std::to_string(rows) + "\n" + std::to_string(cols) + "\n";
    // Scanner position, its three axes, then a 4 x 4 identity matrix, so the points are neither
    // moved nor turned.
    text += "0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
    char line[128];
    for (const Xyz& p : pts) {
        // %g keeps six significant digits, so finer coordinates come back rounded.
        std::snprintf(line, sizeof line, "%g %g %g %s\n", p[0], p[1], p[2],
                      p[0] == 0 && p[1] == 0 && p[2] == 0 ? "0" : "0.5");
        text += line;
    }
    testsupport::writeFile(path, text);
}

void writeLabels(const std::string& path, const std::vector<int>& ids)
{
    std::string text = "0\n";
    for (int id : ids)
        text += std::to_string(id) + " 0\n";
    testsupport::writeFile(path, text);
}

std::vector<Xyz> planeGrid(int rows, int cols, const std::vector<int>& empty)
{
    std::vector<Xyz> pts;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            pts.push_back({double(c), double(r), 1.0});
    // Positions count along rows: with 4 columns, 6 is row 1, column 2. Each must lie below rows *
    // cols.
    for (int j : empty)
        pts[j] = {0, 0, 0};
    return pts;
}

bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // done() is asked before the clock, so a condition met during the last wait still counts.
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

bool runMainLoop(QObject* context, const std::function<void()>& f)
{
    QTimer::singleShot(50, context, f);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { SoQt::exitMainLoop(); });
    watchdog.start(10000);
    SoQt::mainLoop();
    // A single-shot timer that has fired is no longer active, so an active one means something
    // else ended the loop.
    return watchdog.isActive();
}

bool colourNear(const testsupport::Frame& f, QPoint at, const testsupport::Rgb& colour)
{
    // Frame rows count from the bottom, Qt's from the top: at height 100, y = 10 becomes row 89.
    const int x = at.x(), y = f.height - 1 - at.y();
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (f.at(x + dx, y + dy).near(colour, 3))
                return true;
    return false;
}

void fillClasses(classify& classes)
{
    // The order of these calls must match the constants ground, wall, roof and none, which are
    // indices, not ids.
    classes.addClass("ground", 10, 200, 30, 1);
    classes.addClass("wall", 250, 0, 5, 2);
    classes.addClass("roof", 20, 40, 250, 3);
    classes.addClass("none", 160, 32, 240, -20);
}

void writeHalfGround(const std::string& scan, const std::string& labels, int side)
{
    std::vector<int> ids;
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            ids.push_back(c < side / 2 ? 1 : -20);
    // An odd side gives the right half the extra column: for 5, columns 0 and 1 are ground.
    writeScan(scan, side, side, planeGrid(side, side));
    writeLabels(labels, ids);
}

WindowTest::WindowTest()
{
    // Each test starts as a first run: nothing remembered from the one before.
    settingsStore()->clear();
    // app was built before this body ran and already points to classes, so the catalogue must be
    // filled before a test calls open().
    fillClasses(classes);
}

WindowTest::~WindowTest()
{
    app.close();
    QApplication::processEvents();
}

static void widgetTexts(QLayout* l, std::vector<std::string>& texts)
{
    for (int i = 0; i < l->count(); ++i) {
        // Spacers and nested layouts have no widget and are left out.
        QWidget* w = l->itemAt(i)->widget();
        // Compares the exact class: a subclass of QWidget is listed by name below rather than
        // opened up.
        if (w && w->metaObject() == &QWidget::staticMetaObject && w->layout())
            widgetTexts(w->layout(), texts);  // a row of widgets
        else if (auto* label = qobject_cast<QLabel*>(w))
            texts.push_back("label:" + label->text().toStdString());
        else if (qobject_cast<QSlider*>(w))
            texts.push_back("slider");
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            texts.push_back(std::string(w->metaObject()->className()) + ":" + b->text().toStdString());
        else if (w)
            texts.push_back(w->metaObject()->className());
    }
}

std::vector<std::string> WindowTest::settingsTexts() const
{
    std::vector<std::string> texts;
    widgetTexts(app.settingsBox()->layout(), texts);
    return texts;
}

}  // namespace wintest
