#include "app/keyrouter.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

KeyRouter::KeyRouter(QWidget* main, QWidget* tools, QWidget* view, Actions actions)
    : QObject(main), main_(main), tools_(tools), view_(view), actions_(std::move(actions)), refocus_(new QTimer(this))
{
    refocus_->setInterval(80);
    connect(refocus_, &QTimer::timeout, this, &KeyRouter::refocus);
    qApp->installEventFilter(this);
}

KeyRouter::~KeyRouter()
{
    qApp->removeEventFilter(this);
}

void KeyRouter::focusViewer()
{
    main_->activateWindow();
    view_->setFocus(Qt::OtherFocusReason);
    // A window manager focuses the tool window on the press of the click and
    // may take that request back after granting it, or drop it, late on a
    // busy machine: it is asked again for a while, until the user presses a
    // button elsewhere.
    refocusTries_ = 25;
    refocus_->start();
}

void KeyRouter::refocus()
{
    if (--refocusTries_ <= 0)
        refocus_->stop();
    // A question asked meanwhile keeps the keys.
    if (QApplication::activeModalWidget()) {
        refocus_->stop();
        return;
    }
    // At first a dropped request (no window of ours active) is made again;
    // later only our own tool window is argued with, so a user who went on to
    // another program keeps it.
    QWidget* active = QApplication::activeWindow();
    if (active == tools_ || (!active && refocusTries_ >= 20))
        main_->activateWindow();
    else if (active == main_ && QApplication::focusWidget() != view_)
        view_->setFocus(Qt::OtherFocusReason);
}

bool KeyRouter::takeUndoneByKey()
{
    const bool was = undoneByKey_;
    undoneByKey_ = false;
    return was;
}

bool KeyRouter::handleKey(QObject* watched, QKeyEvent* key)
{
    // A modal dialog (a file dialog, a question) keeps its own keys.
    if (QApplication::activeModalWidget() || !watched->isWidgetType())
        return false;
    // Keys the viewer will get (also those forwarded from the tool window)
    // are acted on when they reach it.
    if (key->type() == QEvent::KeyPress && forwardsToViewer(watched, key))
        return false;
    const bool undoKey = key->key() == Qt::Key_Z && (key->modifiers() & Qt::ControlModifier);
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool toolsKey = key->key() == Qt::Key_T && plain && !qobject_cast<QAbstractSpinBox*>(watched);
    const bool helpKey = key->key() == Qt::Key_F1;
    // The look's keys; not while typing into a box of the tool window. Shift
    // makes + on most keyboards.
    const int k = key->key();
    const bool typing = qobject_cast<QAbstractSpinBox*>(watched) || qobject_cast<QComboBox*>(watched);
    const bool plainOrShift = (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == Qt::NoModifier;
    const std::function<void()>* look = nullptr;
    if (!typing && plain && k == Qt::Key_C)
        look = &actions_.nextColour;
    else if (!typing && plain && k == Qt::Key_E)
        look = &actions_.depthShading;
    else if (!typing && plainOrShift && (k == Qt::Key_Plus || k == Qt::Key_Equal))
        look = &actions_.biggerPoints;
    else if (!typing && plainOrShift && k == Qt::Key_Minus)
        look = &actions_.smallerPoints;
    if (look && !*look)
        look = nullptr;
    const bool sizeKey = (key->key() == Qt::Key_BracketLeft || key->key() == Qt::Key_BracketRight) && plain &&
                         !qobject_cast<QAbstractSpinBox*>(watched) && actions_.brushStep;
    const bool visibleKey = key->key() == Qt::Key_V && plain && !qobject_cast<QAbstractSpinBox*>(watched) &&
                            actions_.toggleVisibleOnly;
    if (!undoKey && !toolsKey && !helpKey && !sizeKey && !visibleKey && !look)
        return false;
    if (key->type() == QEvent::ShortcutOverride) {
        // Ours, not a widget's shortcut (a spin box's own undo, say).
        key->accept();
        return true;
    }
    // The scene sees these keys too (the keyboard tool prints and labels
    // for every key); its own Ctrl+Z callback then leaves this press alone.
    const bool toScene = watched == view_;
    if (undoKey && toScene) {
        undoneByKey_ = true;
        QTimer::singleShot(0, this, [this] { undoneByKey_ = false; });
    }
    // Held down, a size key goes on stepping; any other repeats nothing.
    if (sizeKey) {
        actions_.brushStep(key->key() == Qt::Key_BracketRight ? 1 : -1);
    } else if (!key->isAutoRepeat()) {
        if (undoKey)
            actions_.undo();
        else if (toolsKey)
            actions_.showTools();
        else if (visibleKey)
            actions_.toggleVisibleOnly();
        else if (look)
            (*look)();
        else
            actions_.help();
    }
    return !toScene;
}

bool KeyRouter::forwardsToViewer(QObject* watched, const QKeyEvent* key) const
{
    // Keys that land in the tool window (after a click in it) belong to the
    // viewer: Esc, the keyboard tool's keys, Shift. A spin box keeps its own.
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != tools_ || QApplication::activeModalWidget() || qobject_cast<QAbstractSpinBox*>(w) ||
        qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
        return false;
    // A clicked slider keeps the keys that move it.
    const int k = key->key();
    return !(qobject_cast<QAbstractSlider*>(w) && (k == Qt::Key_Left || k == Qt::Key_Right || k == Qt::Key_Up ||
                                                   k == Qt::Key_Down || k == Qt::Key_PageUp ||
                                                   k == Qt::Key_PageDown || k == Qt::Key_Home || k == Qt::Key_End));
}

bool KeyRouter::forwardKey(QObject* watched, QKeyEvent* key)
{
    if (!forwardsToViewer(watched, key))
        return false;
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                   key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
    QApplication::sendEvent(view_, &copy);
    return true;
}

bool KeyRouter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress)
        refocus_->stop();
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) &&
        handleKey(watched, static_cast<QKeyEvent*>(event)))
        return true;
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && forwardKey(watched, static_cast<QKeyEvent*>(event)))
        return true;
    if (watched == view_) {
        // A stroke ends when its button or Shift (the keyboard tool) is let
        // go; the tools finish their own work on that event first.
        const bool released = type == QEvent::MouseButtonRelease ||
                              (type == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift);
        if (released && actions_.strokeReleased)
            QTimer::singleShot(0, this, actions_.strokeReleased);
    }
    return QObject::eventFilter(watched, event);
}
