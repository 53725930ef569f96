/*
 * Builds the window's shortcuts and the rows of its key sheet as one series of KeyBindings handed
 * to a KeyRouter. Rows from bound() carry a key and the command it runs, while rows from listed()
 * only describe what is handled elsewhere, such as mouse gestures. The commands arrive in a
 * WindowCommands and are copied into the bindings. The tool keys come from one table that
 * toolKey() reads too, so the key reported for a tool is the key that chooses it.
 */
#include "app/windowkeys.h"

#include "app/keyrouter.h"
#include "panels/typelist.h"

#include <QObject>

#include <algorithm>

namespace {

// Free functions have no class of their own to translate in, so these texts use QObject's context.
QString tr(const char* text)
{
    return QObject::tr(text);
}

// A row the sheet lists and nothing here acts on.
KeyBinding listed(const char* group, const QString& shown, const QString& what)
{
    KeyBinding b;
    b.group = tr(group);
    b.shown = shown;
    b.what = what;
    return b;
}

// Makes a row that acts. Unlike listed() it leaves shown at its default, the key and modifiers
// being given instead. act is taken by value and moved in, so the binding holds its own copy;
// flags combines KeyBinding bits, 0 for none.
KeyBinding bound(const char* group, int key, Qt::KeyboardModifiers mods, const QString& what,
                 std::function<void()> act, unsigned flags = 0)
{
    KeyBinding b;
    b.group = tr(group);
    b.key = key;
    b.mods = mods;
    b.what = what;
    b.act = std::move(act);
    b.flags = flags;
    return b;
}

// index is what chooseTool is called with. The names are only marked for translation here and go
// through tr() when the rows are added, because this table is built before any call could
// translate them. A new row gives a tool both its binding and the key toolKey() reports.
const struct {
    int key, index;
    const char* name;
} toolKeys[] = {
    {Qt::Key_B, toolindex::brush, QT_TR_NOOP("Brush")},
    {Qt::Key_P, toolindex::polygon, QT_TR_NOOP("Polygon")},
    {Qt::Key_R, toolindex::rectangle, QT_TR_NOOP("Rectangle")},
    {Qt::Key_L, toolindex::lasso, QT_TR_NOOP("Lasso")},
    {Qt::Key_K, toolindex::keyboard, QT_TR_NOOP("Keyboard")},
    {Qt::Key_G, toolindex::grow, QT_TR_NOOP("Grow")},
};

}  // namespace

// Searches toolKeys by index: toolindex::grow gives Qt::Key_G. 0 means the tool has no key, so a
// caller must test for it before using the result.
int toolKey(int index)
{
    for (const auto& t : toolKeys)
        if (t.index == index)
            return t.key;
    return 0;
}

// Works from c as it is at the time of the call: class names go into the texts and callbacks are
// copied, so a later change to c does not reach rows already added. Group titles are only marked
// with QT_TR_NOOP here, since listed() and bound() translate them.
void addWindowKeys(KeyRouter& keys, const WindowCommands& c)
{
    const char* view = QT_TR_NOOP("Viewer");
    keys.add(listed(view, tr("Esc"),
                    tr("switches between turning the view and labelling, where the mouse and keys go to the "
                       "current tool; the status line says which")));
    keys.add(listed(view, tr("Left drag"), tr("turns the view (while viewing)")));
    keys.add(listed(view, tr("Alt + left drag"),
                    tr("turns the view while labelling (a window manager that moves windows with Alt + drag keeps "
                       "it: there the RotX and RotY wheels beside the view turn it)")));
    keys.add(listed(view, tr("Middle drag"), tr("pans; while labelling a middle click still goes to the tool")));
    keys.add(listed(view, tr("Wheel"), tr("zooms, while viewing and while labelling")));
    keys.add(listed(view, tr("Home"), tr("goes back to the first view of the scan and stops any motion (also the "
                                         "house button)")));

    const char* undo = QT_TR_NOOP("Undo");
    keys.add(bound(undo, Qt::Key_Z, Qt::ControlModifier,
                   tr("takes back the last stroke; \"Undo steps\" in the tool window says how many can be taken "
                      "back"),
                   c.undo));
    // Undo and redo share Z, so the modifiers alone tell them apart.
    keys.add(bound(undo, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier,
                   tr("applies the last stroke taken back again (a class protected since is left alone)"),
                   c.redo));
    keys.add(bound(undo, Qt::Key_Y, Qt::ControlModifier, tr("the same as Ctrl+Shift+Z"),
                   c.redo));

    const char* classes = QT_TR_NOOP("Classes");
    // The smaller limit holds: classes beyond keyedRows get no key, and with fewer classes the
    // remaining digits stay unbound.
    const int keyed = std::min(TypeList::keyedRows, static_cast<int>(c.classNames.size()));
    // Row i gets the digit (i + 1) % 10: row 0 gets 1, row 8 gets 9 and row 9 gets 0, as on the
    // keyboard's top row. An eleventh row would come round to 1 again, so keyedRows must not
    // exceed 10. Each lambda copies i and the callback because it runs long after the loop has
    // ended.
    for (int i = 0; i < keyed; ++i)
        keys.add(bound(classes, Qt::Key_0 + (i + 1) % 10, Qt::NoModifier, tr("chooses %1").arg(c.classNames[i]),
                       [choose = c.chooseClass, i] { choose(i); }, KeyBinding::ShiftToo));
    keys.add(listed(classes, tr("Click a row"), tr("makes its class current (bold and framed)")));
    keys.add(listed(classes, tr("Tick a row's box"), tr("protects that class: its points are not painted over")));
    keys.add(listed(classes, tr("Right button on a row"), tr("hides that class's points, or shows them again")));

    const char* tools = QT_TR_NOOP("Tools");
    // The scene hears a tool key first: the keyboard tool still gets it
    // before another tool takes its place.
    for (const auto& t : toolKeys)
        keys.add(bound(tools, t.key, Qt::NoModifier, tr("chooses %1").arg(tr(t.name)),
                       [choose = c.chooseTool, index = t.index] { choose(index); }, KeyBinding::AfterScene));
    // These rows are text only, so a change in how a tool takes its clicks has to be repeated here
    // by hand.
    keys.add(listed(tools, tr("Brush: left drag"),
                    tr("paints: every point within the circle is labelled, at every depth")));
    keys.add(listed(tools, tr("Polygon: clicks, double-click"),
                    tr("the corners; the double-click closes it and the points inside are labelled")));
    keys.add(listed(tools, tr("Rectangle: left drag"), tr("labels the points inside the rectangle")));
    keys.add(listed(tools, tr("Lasso: click, move, right button"),
                    tr("click once, move around the points without holding a button, press the right button to "
                       "finish; the stroke ends where it first crosses itself. End abandons it")));
    keys.add(listed(tools, tr("Grow: click a point"),
                    tr("labels the surface around it (neighbours within \"Max step\" whose surface turns by "
                       "less than \"Max angle\") as one stroke")));

    const char* keyboard = QT_TR_NOOP("Keyboard tool");
    keys.add(listed(keyboard, tr("Click a point"), tr("makes it the current point")));
    keys.add(listed(keyboard, tr("Up, Down"), tr("step to the next and the previous point")));
    keys.add(listed(keyboard, tr("Page Up, Page Down"), tr("step by 25 points")));
    keys.add(listed(keyboard, tr("Shift"),
                    tr("held: labels the current point, and every point a key reaches, as one stroke")));
    // The class digits are bound with ShiftToo above, as Shift is already down when this gesture
    // chooses a class.
    keys.add(listed(keyboard, tr("Shift + 1 \u2026 9, 0"),
                    tr("chooses the class first, then labels the current point with it")));

    const char* brush = QT_TR_NOOP("Brush size");
    // -1 is one step smaller and 1 one step bigger. Repeats lets a held key go on stepping; the on
    // and off keys below go without it, as a held key would flip them back and forth.
    keys.add(bound(brush, Qt::Key_BracketLeft, Qt::NoModifier, tr("a smaller brush (held: again and again)"),
                   [step = c.brushStep] { step(-1); }, KeyBinding::Repeats));
    keys.add(bound(brush, Qt::Key_BracketRight, Qt::NoModifier, tr("a bigger brush (held: again and again)"),
                   [step = c.brushStep] { step(1); }, KeyBinding::Repeats));
    keys.add(listed(brush, tr("Ctrl + wheel"), tr("a smaller or bigger brush while labelling")));

    const char* seen = QT_TR_NOOP("Visible only");
    keys.add(bound(seen, Qt::Key_V, Qt::NoModifier,
                   tr("turns \"Visible only\" on and off (in the settings of the brush, the polygon, the "
                      "rectangle, the lasso and Grow): a point is labelled only where it can be seen, not when "
                      "nearer points cover it. \"Depth\" is how far behind the nearest point at a pixel a point "
                      "still counts as seen, in the scan's units; with \"Planar\" both tests apply"),
                   c.toggleVisibleOnly));

    const char* look = QT_TR_NOOP("How the scan is drawn");
    keys.add(bound(look, Qt::Key_C, Qt::NoModifier,
                   tr("steps through the colours (\"Colour\" in the tool window): the classes; the classes over "
                      "the scan's intensity, unlabelled points in intensity grey; intensity alone; the scan's own "
                      "colours"),
                   c.nextColour));
    keys.add(bound(look, Qt::Key_Plus, Qt::NoModifier, tr("bigger points (1 to 8 px)"), c.biggerPoints));
    // On many layouts + is Shift with =, so binding = as well lets the same key work without
    // Shift.
    keys.add(bound(look, Qt::Key_Equal, Qt::NoModifier, tr("the same as +"), c.biggerPoints));
    keys.add(bound(look, Qt::Key_Minus, Qt::NoModifier, tr("smaller points"), c.smallerPoints));
    keys.add(bound(look, Qt::Key_E, Qt::NoModifier,
                   tr("depth shading on and off: silhouettes and depth steps darken. Only the picture changes; "
                      "what the tools label stays the same, and the look is kept for the next run"),
                   c.depthShading));

    const char* planar = QT_TR_NOOP("Planar");
    keys.add(listed(planar, tr("Tick \"Planar\", choose a tool"),
                    tr("first click corners around a flat area and double-click: a plane is fitted to the points "
                       "inside. The tool then labels only points within \"Max Distance\" of it (beyond it with "
                       "\"Invert\"); \"Save heights\" writes every point's distance from it")));

    const char* windows = QT_TR_NOOP("Windows and files");
    // The plain letters in use are B, P, R, L, K and G from toolKeys, and V, C, E and T bound
    // singly; a new shortcut has to avoid both sets.
    keys.add(bound(windows, Qt::Key_T, Qt::NoModifier, tr("shows the tool window again"), c.showTools));
    keys.add(bound(windows, Qt::Key_F1, Qt::NoModifier, tr("shows this sheet"), c.help));
    keys.add(listed(windows, tr("Compare labels"),
                    tr("opens a second label file of the scan: a table of own classes against compared classes; "
                       "untick a cell to hide those points")));
    keys.add(listed(windows, tr("Find unlabeled"),
                    tr("moves the view onto a point that has no class yet and says how many are left")));
    keys.add(bound(windows, Qt::Key_S, Qt::ControlModifier,
                   tr("saves the labels to the file they were last saved to or loaded from; the first time it "
                      "asks for one"),
                   c.save));
    keys.add(listed(windows, tr("Save labels"),
                    tr("writes the label file of the whole scan (the title's * goes), asking where; \"Save current "
                       "label\" one holding only the current class")));
}
