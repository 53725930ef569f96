// How long the GUI tests wait for what the X server, the window manager or a
// worker does in its own time: mapping and exposing a window, moving the
// focus, a frame, a write. A wait ends as soon as the state is reached, so on
// a quiet machine it costs nothing; on a shared two-core machine under load
// the 5 s Qt Test waits by default has not been enough to map a window.
#pragma once

#include <QTest>
#include <QWidget>

namespace testsupport {

constexpr int patienceMs = 30000;

// Whether w's window is exposed within the patience.
inline bool waitExposed(QWidget* w) { return QTest::qWaitForWindowExposed(w, patienceMs); }

}  // namespace testsupport
