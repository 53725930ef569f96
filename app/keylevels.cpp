#include "app/keylevels.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <memory>

namespace {

// A connection of its own to the X server the program shows on, opened at
// the first key that is no digit by itself; it only reads the key map.
Display* display()
{
    struct Closer {
        void operator()(Display* d) const { XCloseDisplay(d); }
    };
    static const std::unique_ptr<Display, Closer> d(
        QGuiApplication::platformName() == QLatin1String("xcb") ? XOpenDisplay(nullptr) : nullptr);
    return d.get();
}

int digitOf(KeySym sym)
{
    if (sym >= XK_0 && sym <= XK_9)
        return static_cast<int>(sym - XK_0);
    if (sym >= XK_KP_0 && sym <= XK_KP_9)
        return static_cast<int>(sym - XK_KP_0);
    return -1;
}

}  // namespace

int typedDigit(const QKeyEvent* event)
{
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    // Only keys that stand for characters can be a digit's other level.
    const quint32 code = event->nativeScanCode();
    if (key == 0 || key >= Qt::Key_Escape || code < 8 || code > 255)
        return -1;
    Display* d = display();
    if (!d)
        return -1;
    // The layout group in use is in the event's X state.
    const int group = static_cast<int>((event->nativeModifiers() >> 13) & 3);
    for (int level : {0, 1}) {
        const int digit = digitOf(XkbKeycodeToKeysym(d, static_cast<KeyCode>(code), group, level));
        if (digit >= 0)
            return digit;
    }
    return -1;
}
