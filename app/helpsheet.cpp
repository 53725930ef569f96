#include "app/helpsheet.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

QString helpSheetText()
{
    return QStringLiteral(
        "<h3>Viewer</h3>"
        "<p><b>Esc</b> switches between turning the view (left drag turns, middle drag pans, wheel "
        "zooms) and labelling, where the mouse and keys go to the current tool. The status line "
        "says which. The house button and <b>Home</b> go back to the first view of the scan and stop "
        "any motion.</p>"
        "<p>While labelling the view moves too: the <b>wheel</b> zooms, a <b>middle drag</b> pans (a "
        "middle click still goes to the tool), <b>Alt + left drag</b> turns. <b>Ctrl + wheel</b> and "
        "the keys <b>[</b> and <b>]</b> make the brush smaller and bigger.</p>"
        "<p><b>Ctrl+Z</b> takes back the last stroke, wherever the keyboard focus is; the last ten "
        "strokes can be taken back. <b>T</b> shows the tool window again, <b>F1</b> this sheet.</p>"
        "<h3>Tools</h3>"
        "<ul>"
        "<li><b>Brush</b>: hold the left button and paint; every point within the circle is labelled, "
        "at every depth. \"Brush Size\" sets the radius in pixels.</li>"
        "<li><b>Polygon</b>: click the corners, double-click to close; the points inside are "
        "labelled.</li>"
        "<li><b>Rectangle</b>: drag a rectangle with the left button.</li>"
        "<li><b>Lasso</b>: click once, move around the points without holding a button, press the "
        "right button to finish; the stroke ends where it first crosses itself. End abandons it.</li>"
        "<li><b>Keyboard</b>: click a point to make it current; Up and Down step to the next and "
        "previous point, Page Up and Page Down by 25; hold <b>Shift</b> while stepping to label each "
        "point reached.</li>"
        "<li><b>Grow</b>: click a point; the surface around it (neighbours within \"Max step\" whose "
        "surface turns by less than \"Max angle\") is labelled as one stroke.</li>"
        "</ul>"
        "<p><b>Visible only</b> (in the settings of the brush, the polygon, the rectangle, the lasso "
        "and Grow; the key <b>V</b>): a point is labelled only where it can be seen, not when nearer "
        "points cover it. \"Depth\" is how far behind the nearest point at a pixel a point still "
        "counts as seen, in the scan's units; hidden classes hide nothing. With \"Planar\" both tests "
        "apply.</p>"
        "<h3>View</h3>"
        "<p><b>C</b> steps through the colours (\"Colour\" in the tool window): the classes; the "
        "classes over the scan's intensity, unlabelled points in intensity grey; intensity alone; the "
        "scan's own colours. <b>+</b> and <b>-</b> change the point size (1 to 8 px), <b>E</b> turns "
        "depth shading on and off: silhouettes and depth steps darken. Only the picture changes; what "
        "the tools label stays the same. The look is kept for the next run.</p>"
        "<h3>Planar</h3>"
        "<p>Tick \"Planar\", then choose a tool. First click corners around a flat area and "
        "double-click: a plane is fitted to the points inside. The tool then labels only points within "
        "\"Max Distance\" of the plane (beyond it with \"Invert\"). \"Save heights\" writes every "
        "point's distance from the plane.</p>"
        "<h3>Label list</h3>"
        "<p>Click a row to make its class current (bold and framed). Tick a row's box to protect "
        "that class: its points are not painted over. The number is the class's point count. The right "
        "button's menu hides a class's points and shows them again.</p>"
        "<h3>Buttons</h3>"
        "<p><b>Compare labels</b> opens a second label file of the scan and shows a table of own "
        "classes against compared classes; untick a cell to hide those points, \"Show all points\" "
        "brings them back. <b>Find unlabeled</b> shows a point that has no class yet from close by, "
        "rings it for a moment and says how many are left. <b>Save labels</b> writes the label file of the whole scan "
        "(the title's * goes); <b>Save current label</b> writes one holding only the current "
        "class.</p>");
}

QWidget* showHelpSheet(QWidget* parent)
{
    auto* sheet = parent ? parent->findChild<QDialog*>(QStringLiteral("keysAndMouse")) : nullptr;
    if (!sheet) {
        sheet = new QDialog(parent);
        sheet->setObjectName(QStringLiteral("keysAndMouse"));
        sheet->setWindowTitle(QObject::tr("Keys and mouse"));
        auto* layout = new QVBoxLayout(sheet);
        auto* text = new QTextBrowser;
        text->setHtml(helpSheetText());
        layout->addWidget(text);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
        QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::hide);
        layout->addWidget(buttons);
        sheet->resize(520, 560);
    }
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
    return sheet;
}
