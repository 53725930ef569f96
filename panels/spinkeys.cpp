#include "panels/spinkeys.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <utility>

namespace {

// Presses on the text go to the box's line edit; the box itself hears only
// those on its arrows and frame.
class ArrowRelease : public QObject {
public:
    ArrowRelease(QAbstractSpinBox* box, std::function<void()> giveBack)
        : QObject(box), giveBack_(std::move(giveBack))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            QTimer::singleShot(0, watched, giveBack_);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> giveBack_;
};

}  // namespace

namespace {
const char* const kGivesKeysBack = "givesKeysBack";
}

void keysBackAfterStepping(QAbstractSpinBox* box, std::function<void()> giveBack)
{
    box->setProperty(kGivesKeysBack, true);
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(new ArrowRelease(box, giveBack));
    // Return keeps the focus where it is, leaving the box does not.
    QObject::connect(box, &QAbstractSpinBox::editingFinished, box, [box, giveBack] {
        if (box->hasFocus())
            QTimer::singleShot(0, box, giveBack);
    });
}

void keysBackFromSpinBoxes(QWidget* root, const std::function<void()>& giveBack)
{
    for (QAbstractSpinBox* box : root->findChildren<QAbstractSpinBox*>())
        if (box->focusPolicy() != Qt::NoFocus && !box->property(kGivesKeysBack).toBool())
            keysBackAfterStepping(box, giveBack);
}
