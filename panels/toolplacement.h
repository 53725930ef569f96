// Where the tool window goes: beside the main window on its screen, right
// side first, top edges aligned; on the left when the right has no room;
// over the main window's top right corner when neither side has.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Top left corner of the tool window's frame. mainFrame is the main
// window's frame, screen the available area of its screen.
QPoint toolWindowPosition(const QRect& mainFrame, const QSize& toolFrame, const QRect& screen);
