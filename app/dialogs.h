// What the window asks of the person through modal dialogs. The default asks
// through Qt's standard dialogs; tests put in answers of their own.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

class Dialogs {
public:
    enum class UnsavedChoice { Save, Discard, Cancel };
    // Later: Esc or the window closed; nothing is decided.
    enum class RestoreChoice { Restore, Discard, Later };

    virtual ~Dialogs() = default;
    // An empty result means the person cancelled.
    virtual QString saveFileName(QWidget* parent, const QString& caption) = 0;
    // A save dialog with a choice of filters; filter comes in as the one
    // offered first and goes out as the one chosen.
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QStringList& filters,
                                 QString& filter) = 0;
    virtual QString openFileName(QWidget* parent, const QString& caption) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    // The window is closing with unsaved labels of the scan `what`.
    virtual UnsavedChoice askUnsaved(QWidget* parent, const QString& what) = 0;
    // Unsaved labels written at `when` were found for the scan being opened.
    virtual RestoreChoice askRestore(QWidget* parent, const QString& when);
};

class QtDialogs : public Dialogs {
public:
    QString saveFileName(QWidget* parent, const QString& caption) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QStringList& filters,
                         QString& filter) override;
    QString openFileName(QWidget* parent, const QString& caption) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    UnsavedChoice askUnsaved(QWidget* parent, const QString& what) override;
    // Restore is the default button, so that Return (a reflex) loses nothing.
    RestoreChoice askRestore(QWidget* parent, const QString& when) override;
};
