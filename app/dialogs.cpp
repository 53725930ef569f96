#include "app/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

QString QtDialogs::saveFileName(QWidget* parent, const QString& caption)
{
    return QFileDialog::getSaveFileName(parent, caption);
}

QString QtDialogs::openFileName(QWidget* parent, const QString& caption)
{
    return QFileDialog::getOpenFileName(parent, caption);
}

void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text);
}

Dialogs::UnsavedChoice QtDialogs::askUnsaved(QWidget* parent, const QString& what)
{
    QMessageBox box(QMessageBox::Warning, QObject::tr("Unsaved labels"),
                    QObject::tr("The labels of %1 have changed since they were last saved.").arg(what),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setInformativeText(QObject::tr("Save them before closing?"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return UnsavedChoice::Save;
    case QMessageBox::Discard:
        return UnsavedChoice::Discard;
    default:
        return UnsavedChoice::Cancel;
    }
}
