#include "panels/toolwindow.h"

#include "panels/growsettings.h"
#include "panels/spinkeys.h"
#include "panels/toolplacement.h"
#include "panels/typelist.h"

#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <functional>

ToolWindow::ToolWindow(classify* classes, const QStringList& tools, QWidget* parent) : QWidget(parent, Qt::Tool)
{
    // Closing the main window ends the program even while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(tr("Tools"));
    frameWatch_ = new QTimer(this);
    frameWatch_->setInterval(50);
    // Two seconds from when it is on the screen: on a busy machine the
    // window manager may take longer than that to map it at all.
    connect(frameWatch_, &QTimer::timeout, this, [this] {
        if (windowHandle() && windowHandle()->isExposed())
            ++frameLooks_;
        if (frameLooks_ >= 40 || !isVisible())
            frameWatch_->stop();
        frameLearned();
    });
    auto* layout = new QVBoxLayout(this);

    for (int i = 0; i < tools.size(); ++i) {
        auto* b = new QRadioButton(tools[i]);
        layout->addWidget(b);
        toolButtons_.push_back(b);
        connect(b, &QRadioButton::clicked, this, [this, i] { emit toolChosen(i); });
    }
    planarCheck_ = new QCheckBox(tr("Planar"));
    layout->addWidget(planarCheck_);
    connect(planarCheck_, &QCheckBox::toggled, this, &ToolWindow::planarToggled);
    settingsBox_ = new QGroupBox(tr("Settings"));
    settingsBox_->setLayout(new QVBoxLayout);
    settingsBox_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // The box sits in a holder of fixed height (fixSettingsHeight), so the
    // label list below never moves under the pointer; taller settings scroll.
    auto* holder = new QScrollArea;
    holder->setFrameShape(QFrame::NoFrame);
    holder->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    holder->setWidgetResizable(true);
    auto* inner = new QWidget;
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->addWidget(settingsBox_);
    innerLayout->addStretch();
    holder->setWidget(inner);
    settingsHolder_ = holder;
    layout->addWidget(holder);
    typeList_ = new TypeList(classes, nullptr);
    typeList_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(typeList_);
    windowControls_ = new QVBoxLayout;
    windowControls_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(windowControls_);

    const std::pair<QString, void (ToolWindow::*)()> buttons[] = {
        {tr("Compare labels"), &ToolWindow::compareRequested},
        {tr("Find unlabeled"), &ToolWindow::findRequested},
    };
    for (const auto& [text, signal] : buttons) {
        auto* b = new QPushButton(text);
        layout->addWidget(b);
        connect(b, &QPushButton::clicked, this, signal);
    }
    auto* undoRow = new QHBoxLayout;
    auto* undoLabel = new QLabel(tr("Undo steps"));
    undoSteps_ = new QSpinBox;
    undoSteps_->setObjectName(QStringLiteral("undoSteps"));
    undoSteps_->setRange(minUndoSteps, maxUndoSteps);
    // Typed digits take effect at Return or when the box is left: on the way
    // to 150, 15 would already drop strokes.
    undoSteps_->setKeyboardTracking(false);
    undoSteps_->setToolTip(tr("How many strokes Ctrl+Z can take back"));
    undoLabel->setBuddy(undoSteps_);
    undoRow->addWidget(undoLabel);
    undoRow->addWidget(undoSteps_);
    layout->addLayout(undoRow);
    connect(undoSteps_, QOverload<int>::of(&QSpinBox::valueChanged), this, &ToolWindow::undoStepsChanged);

    auto* help = new QPushButton(tr("Keys and mouse"));
    help->setToolTip(tr("What each key and gesture does (F1)"));
    layout->addWidget(help);
    connect(help, &QPushButton::clicked, this, &ToolWindow::helpRequested);

    // Keys belong to the viewer: a click here must not keep them, and a
    // click on a tool or a class hands them back.
    for (QAbstractButton* b : findChildren<QAbstractButton*>()) {
        b->setFocusPolicy(Qt::NoFocus);
        if (qobject_cast<QRadioButton*>(b) || b == planarCheck_)
            connect(b, &QAbstractButton::clicked, this, &ToolWindow::viewerWanted);
    }
    typeList_->list->setFocusPolicy(Qt::NoFocus);
    connect(typeList_->list, &QListWidget::itemClicked, this, &ToolWindow::viewerWanted);
    giveKeysBackFromSpinBoxes();
}

void ToolWindow::follow(QWidget* main)
{
    main_ = main;
    main_->installEventFilter(this);
}

void ToolWindow::setVisible(bool visible)
{
    const bool wait = visible && main_ && !main_->isVisible();
    showWithMain_ = wait;
    if (!wait)
        QWidget::setVisible(visible);
}

QAbstractButton* ToolWindow::toolButton(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < toolButtons_.size() ? toolButtons_[index] : nullptr;
}

void ToolWindow::markTool(int index)
{
    if (QAbstractButton* b = toolButton(index))
        b->setChecked(true);
}

void ToolWindow::addWindowControls(QWidget* controls)
{
    windowControls_->addWidget(controls);
    for (QAbstractButton* b : controls->findChildren<QAbstractButton*>())
        b->setFocusPolicy(Qt::NoFocus);
}

void ToolWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A frame of its own again, once the window manager has it mapped. The
    // frame may come without a move or resize: looked at for a while.
    margins_ = QSize(-1, -1);
    frameLooks_ = 0;
    frameWatch_->start();
    // Sized before it is mapped: a size asked for while the window manager
    // takes a window on could be lost to the size it was mapped at.
    fitToClasses();
    QTimer::singleShot(0, this, &ToolWindow::place);
}

void ToolWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    frameLearned();
}

void ToolWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    frameLearned();
}

bool ToolWindow::framed() const { return margins_.width() > 0 || margins_.height() > 0; }

void ToolWindow::frameLearned()
{
    // The window manager's frame is known only some time after the window
    // is shown; with it the window may be taller than the screen, or reach
    // below it, where it stands. While it is looked at after a show, the
    // window manager may also still move it where it likes (openbox, busy,
    // left the frame's top above the screen after it had been placed).
    const QSize margins = frameGeometry().size() - size();
    if (margins == margins_ && !(frameWatch_->isActive() && !onScreen()))
        return;
    margins_ = margins;
    QTimer::singleShot(0, this, &ToolWindow::settle);
}

bool ToolWindow::onScreen() const
{
    const QScreen* s = mainScreen();
    return !s || s->availableGeometry().contains(frameGeometry());
}

void ToolWindow::settle()
{
    // Taking the window on, a window manager may give it back the size it
    // was mapped at: the fitted size is asked for again, once.
    if (fit_.to && height() == fit_.from)
        resize(width(), fit_.to);
    if (framed())
        fit_ = {};
    place();
}

bool ToolWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == main_) {
        switch (event->type()) {
        case QEvent::Show:
            if (showWithMain_)
                show();
            keepAbove();
            if (isVisible())
                fitToClasses();
            place();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // The window manager places the main window after it is shown;
            // this one follows it then and whenever it moves.
            place();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QScreen* ToolWindow::mainScreen() const
{
    QWindow* w = main_ ? main_->windowHandle() : nullptr;
    return w ? w->screen() : QGuiApplication::primaryScreen();
}

void ToolWindow::clearSettings()
{
    QLayout* layout = settingsBox_->layout();
    for (int i = layout->count() - 1; i >= 0; --i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item ? item->widget() : nullptr)
            delete w;
    }
}

QSlider* ToolWindow::addBrushSettings(int radius)
{
    QLayout* layout = settingsBox_->layout();
    layout->addWidget(new QLabel(tr("Brush Size")));
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(radius);
    slider->setFocusPolicy(Qt::ClickFocus);
    auto* pixels = new QLabel;
    pixels->setMinimumWidth(pixels->fontMetrics().horizontalAdvance(QStringLiteral("100 px")));
    rowLayout->addWidget(slider);
    rowLayout->addWidget(pixels);
    layout->addWidget(row);
    const auto showPixels = [pixels](int v) { pixels->setText(tr("%1 px").arg(v)); };
    showPixels(radius);
    // A drag applies on release; a click on the track, a key or the wheel
    // at once.
    connect(slider, &QSlider::valueChanged, this, [this, slider, showPixels](int v) {
        showPixels(v);
        if (!slider->isSliderDown())
            emit brushSizeSet();
    });
    connect(slider, &QSlider::sliderReleased, this, &ToolWindow::brushSizeSet);
    return slider;
}

ToolWindow::PlanarSettings ToolWindow::addPlanarSettings(double distance, bool invert)
{
    QLayout* layout = settingsBox_->layout();
    auto* label = new QLabel(tr("Max Distance"));
    label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    layout->addWidget(label);
    PlanarSettings s;
    s.distance = new QDoubleSpinBox;
    s.distance->setMaximum(100000.0);
    s.distance->setSingleStep(0.1);
    // Set before connecting, so it triggers nothing.
    s.distance->setValue(distance);
    layout->addWidget(s.distance);
    s.invert = new QCheckBox(tr("Invert"));
    s.invert->setChecked(invert);
    layout->addWidget(s.invert);
    s.heights = new QPushButton(QStringLiteral("Save heights"));
    layout->addWidget(s.heights);

    connect(s.distance, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &ToolWindow::distanceChanged);
    connect(s.invert, &QCheckBox::stateChanged, this, &ToolWindow::invertChanged);
    connect(s.heights, &QPushButton::clicked, this, &ToolWindow::heightsRequested);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    giveKeysBackFromSpinBoxes();
    return s;
}

void ToolWindow::addGrowSettings(GrowSettings& settings, std::function<void()> changed)
{
    ::addGrowSettings(settingsBox_->layout(), settings, std::move(changed));
    giveKeysBackFromSpinBoxes();
}

void ToolWindow::giveKeysBackFromSpinBoxes()
{
    keysBackFromSpinBoxes(this, [this] { emit viewerWanted(); });
}

ToolWindow::VisibleOnlySettings ToolWindow::addVisibleOnlySettings(bool on, double depth)
{
    QLayout* layout = settingsBox_->layout();
    VisibleOnlySettings s;
    s.on = new QCheckBox(tr("Visible only"));
    s.on->setToolTip(tr("Label only points that can be seen, not those behind them (V)"));
    s.on->setChecked(on);
    // Like the other boxes here: a click hands the keys back to the viewer.
    s.on->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(s.on);
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(new QLabel(tr("Depth")));
    s.depth = new QDoubleSpinBox;
    s.depth->setObjectName(QStringLiteral("visibleDepth"));
    s.depth->setToolTip(tr("How far behind the nearest point at a pixel a point still counts as seen, in scan units"));
    s.depth->setDecimals(3);
    s.depth->setRange(0.0, 1000.0);
    s.depth->setSingleStep(0.01);
    s.depth->setValue(depth);
    rowLayout->addWidget(s.depth);
    layout->addWidget(row);
    connect(s.on, &QCheckBox::toggled, this, &ToolWindow::visibleOnlyToggled);
    connect(s.on, &QCheckBox::clicked, this, &ToolWindow::viewerWanted);
    connect(s.depth, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &ToolWindow::visibleDepthChanged);
    giveKeysBackFromSpinBoxes();
    return s;
}

void ToolWindow::fixSettingsHeight(const std::function<void()>& fill)
{
    fill();
    settingsBox_->layout()->activate();
    const int tallest = std::max(settingsBox_->sizeHint().height(), settingsBox_->minimumSizeHint().height());
    clearSettings();
    settingsHolder_->setFixedHeight(tallest);
}

void ToolWindow::fitToClasses()
{
    // On the main window's screen, so once it is shown; by then this one is
    // shown too, or is being shown.
    if (fitted_ || !main_ || !main_->isVisible())
        return;
    fitted_ = true;
    QListWidget* list = typeList_->list;
    if (list->count() == 0)
        return;
    const int rows = list->sizeHintForRow(0) * list->count();
    QScreen* s = mainScreen();
    if (!s)
        return;
    // Before the window manager has framed it, none: place() takes off
    // what the frame needs once it is known.
    const int frame = frameGeometry().height() - height();
    const int room = s->availableGeometry().height() - frame;
    // Widgets squeezed below their own height take their share of what the
    // window grows by first: laid out taller until the rows fit or the room
    // ends, then resized once. Resized in steps while the window manager
    // takes the window on, it kept only the first.
    int tall = height();
    for (int tries = 0; tries < 4; ++tries) {
        layout()->setGeometry(QRect(0, 0, width(), tall));
        const int missing = rows - list->viewport()->height();
        const int taller = std::min(tall + std::max(missing, 0), room);
        if (missing <= 0 || taller <= tall)
            break;
        tall = taller;
    }
    if (tall != height()) {
        fit_ = {height(), tall};
        resize(width(), tall);
    } else
        layout()->setGeometry(rect());
    QTimer::singleShot(0, this, &ToolWindow::place);
}

void ToolWindow::place()
{
    if (!main_ || !main_->isVisible() || !isVisible())
        return;
    QScreen* s = mainScreen();
    const QRect area = s ? s->availableGeometry() : QRect(0, 0, 1600, 1200);
    // Its whole frame on the screen: no taller than the screen's room.
    QSize frame = frameGeometry().size();
    if (frame.height() > area.height()) {
        resize(width(), area.height() - (frame.height() - height()));
        frame.setHeight(area.height());
    }
    const QPoint at = toolWindowPosition(main_->frameGeometry(), frame, area);
    if (pos() != at)
        move(at);
}

void ToolWindow::keepAbove()
{
    QWindow* mine = main_->windowHandle();
    QWindow* tools = windowHandle();
    if (!mine || !tools || tools->transientParent() == mine)
        return;
    const bool shown = isVisible();
    hide();
    winId();
    windowHandle()->setTransientParent(mine);
    if (shown)
        show();
}
