/*
 * Settles the height first, then tries each side in turn; QRect's right() and bottom() are the
 * last pixel inside, hence the + 1.
 */
#include "panels/toolplacement.h"

#include <algorithm>

QPoint toolWindowPosition(const QRect& mainFrame, const QSize& toolFrame, const QRect& screen)
{
    // A tool 1200 high on a 1000 screen gives -200, below std::clamp's lower bound; max prevents
    // that.
    const int maxY = std::max(screen.top(), screen.bottom() + 1 - toolFrame.height());
    const int y = std::clamp(mainFrame.top(), screen.top(), maxY);
    if (mainFrame.right() + 1 + toolFrame.width() <= screen.right() + 1)
        return QPoint(mainFrame.right() + 1, y);
    if (mainFrame.left() - toolFrame.width() >= screen.left())
        return QPoint(mainFrame.left() - toolFrame.width(), y);
    const int right = std::min(mainFrame.right(), screen.right());
    return QPoint(std::max(screen.left(), right + 1 - toolFrame.width()), y);
}
