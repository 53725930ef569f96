#include "app/keyrouter.h"

#include "app/keylevels.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

namespace {

constexpr Qt::KeyboardModifiers kCommandMods = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool isDigitKey(int key)
{
    return key >= Qt::Key_0 && key <= Qt::Key_9;
}

// A key that stands for a character typed with Shift on some layouts ("+",
// "!", "{"): Shift is part of the key itself, not a modifier of it.
bool isSymbolKey(int key)
{
    return key > Qt::Key_Space && key <= Qt::Key_AsciiTilde && !isDigitKey(key) && !(key >= Qt::Key_A && key <= Qt::Key_Z);
}

// Where plain keys type text or pick an entry: a spin box, a line edit (a
// spin box's own), a combo box.
bool typesText(QObject* watched)
{
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w)
        return false;
    return qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
           qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w->parentWidget());
}

}  // namespace

QString KeyBinding::keyText() const
{
    if (!shown.isEmpty() || key == 0)
        return shown;
    return QKeySequence(static_cast<int>(mods) | key).toString(QKeySequence::NativeText);
}

bool KeyBinding::matches(const QKeyEvent* event) const
{
    if (key == 0)
        return false;
    if (isDigitKey(key) ? typedDigit(event) != key - Qt::Key_0 : event->key() != key)
        return false;
    Qt::KeyboardModifiers held = event->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    Qt::KeyboardModifiers want = mods;
    if (isSymbolKey(key) || (flags & ShiftToo)) {
        held &= ~Qt::ShiftModifier;
        want &= ~Qt::ShiftModifier;
    }
    return held == want;
}

KeyRouter::KeyRouter(QWidget* main, QWidget* tools, QWidget* view, std::function<void()> strokeReleased)
    : QObject(main), main_(main), tools_(tools), view_(view), strokeReleased_(std::move(strokeReleased)),
      refocus_(new QTimer(this))
{
    refocus_->setInterval(80);
    connect(refocus_, &QTimer::timeout, this, &KeyRouter::refocus);
    qApp->installEventFilter(this);
}

KeyRouter::~KeyRouter()
{
    qApp->removeEventFilter(this);
}

void KeyRouter::add(KeyBinding binding)
{
    bindings_.push_back(std::move(binding));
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

const KeyBinding* KeyRouter::bindingFor(QObject* watched, const QKeyEvent* key) const
{
    const bool text = typesText(watched);
    for (const KeyBinding& b : bindings_) {
        if (!b.act || !b.key)
            continue;
        // A spin box types its own digits and letters.
        if (text && !(b.mods & kCommandMods) && b.key < Qt::Key_Escape)
            continue;
        if (b.matches(key))
            return &b;
    }
    return nullptr;
}

bool KeyRouter::handleKey(QObject* watched, QKeyEvent* key)
{
    // A modal dialog (a file dialog, a question) keeps its own keys; a key
    // this router hands to the viewer itself goes there untouched.
    if (QApplication::activeModalWidget() || !watched->isWidgetType() || key == toScene_)
        return false;
    // Keys the viewer will get (also those forwarded from the tool window)
    // are acted on when they reach it.
    if (key->type() == QEvent::KeyPress && forwardsToViewer(watched, key))
        return false;
    const KeyBinding* b = bindingFor(watched, key);
    if (!b)
        return false;
    if (key->type() == QEvent::ShortcutOverride) {
        // Ours, not a widget's shortcut (a spin box's own undo, say).
        key->accept();
        return true;
    }
    // The scene sees these keys too (the keyboard tool prints and labels
    // for every key); its own Ctrl+Z callback then leaves this press alone.
    const bool toScene = watched == view_;
    if (toScene && key->key() == Qt::Key_Z && (key->modifiers() & Qt::ControlModifier)) {
        undoneByKey_ = true;
        QTimer::singleShot(0, this, [this] { undoneByKey_ = false; });
    }
    // Held down, only a key that steps acts again.
    if (key->isAutoRepeat() && !(b->flags & KeyBinding::Repeats))
        return !toScene;
    // Copied: the row may go while it acts (a tool key that rebuilds the table).
    const std::function<void()> act = b->act;
    if (toScene && (b->flags & KeyBinding::AfterScene)) {
        // The tool the key reaches first may be the one it replaces.
        toScene_ = key;
        QApplication::sendEvent(view_, key);
        toScene_ = nullptr;
        act();
        return true;
    }
    act();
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

void KeyRouter::releaseHeldButtons()
{
    for (const Qt::MouseButton b : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton}) {
        if (!(held_ & b))
            continue;
        held_ &= ~b;
        QMouseEvent up(QEvent::MouseButtonRelease, heldAt_, view_->mapToGlobal(heldAt_), b, held_, Qt::NoModifier);
        QApplication::sendEvent(view_, &up);
    }
}

bool KeyRouter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress)
        refocus_->stop();
    if (watched == view_ && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                             type == QEvent::MouseMove)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        heldAt_ = mouse->pos();
        if (type == QEvent::MouseButtonPress)
            held_ |= mouse->button();
        else if (type == QEvent::MouseButtonRelease)
            held_ &= ~mouse->button();
    } else if (type == QEvent::WindowBlocked && watched == main_ && held_) {
        releaseHeldButtons();
    }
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
        if (released && strokeReleased_)
            QTimer::singleShot(0, this, strokeReleased_);
    }
    return QObject::eventFilter(watched, event);
}
