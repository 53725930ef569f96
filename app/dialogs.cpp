/*
 * Puts the window's questions to the person through Qt's modal file and message dialogs, each call
 * blocking until it is answered. Closing or escaping a dialog comes back as the answer that
 * decides nothing: an empty name, Cancel or Later. The save dialog also works on the caller's
 * question, reading its start and filters and writing back the filter chosen.
 */
#include "app/dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QMessageBox>
#include <QPushButton>

QString QtDialogs::saveFileName(QWidget* parent, SaveQuestion& question)
{
    QFileDialog dialog(parent, question.caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!question.filters.isEmpty()) {
        dialog.setNameFilters(question.filters);
        const QString filter = question.filter.isEmpty() ? question.filters.front() : question.filter;
        dialog.selectNameFilter(filter);
        // A name typed without an extension gets the filter's: "(*.lbl)".
        const QRegularExpression extension(QStringLiteral("\\*\\.(\\w+)"));
        // Only the first pattern counts: "Labels (*.lbl *.txt)" gives "lbl". A filter such as "All
        // files (*)" has no match, so no suffix is set and a bare name stays bare.
        const QRegularExpressionMatch m = extension.match(filter);
        if (m.hasMatch())
            dialog.setDefaultSuffix(m.captured(1));
    }
    if (!question.start.isEmpty()) {
        const QFileInfo start(question.start);
        // A folder is just opened. Anything else, a file not there yet included, is split:
        // "/data/a.lbl" opens /data with a.lbl filled in.
        if (start.isDir()) {
            dialog.setDirectory(start.absoluteFilePath());
        } else {
            dialog.setDirectory(start.absolutePath());
            dialog.selectFile(start.fileName());
        }
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    // Reached only on acceptance, so a cancelled dialog leaves the caller's filter as it was.
    question.filter = dialog.selectedNameFilter();
    return dialog.selectedFiles().front();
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

// Not pure, so a Dialogs without an answer of its own leaves recovered labels undecided.
Dialogs::RestoreChoice Dialogs::askRestore(QWidget*, const QString&)
{
    return RestoreChoice::Later;
}

Dialogs::RestoreChoice QtDialogs::askRestore(QWidget* parent, const QString& when)
{
    QMessageBox box(QMessageBox::Question, QObject::tr("Recovered labels"),
                    QObject::tr("Unsaved labels from %1 were recovered. Restore them?").arg(when), QMessageBox::NoButton,
                    parent);
    QPushButton* restore = box.addButton(QObject::tr("Restore"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QMessageBox::Discard);
    // Esc and the window's close button need a button of their own; it
    // stands for "not now" and is not shown.
    QPushButton* later = box.addButton(QMessageBox::Cancel);
    later->hide();
    box.setDefaultButton(restore);
    box.setEscapeButton(later);
    box.exec();
    // The buttons are compared by pointer because Restore is a custom button, for which exec()
    // gives no standard button value.
    if (box.clickedButton() == restore)
        return RestoreChoice::Restore;
    if (box.clickedButton() == discard)
        return RestoreChoice::Discard;
    return RestoreChoice::Later;
}
