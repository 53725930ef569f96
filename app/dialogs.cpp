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
