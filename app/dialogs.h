// What the window asks of the person through modal dialogs. The default asks
// through Qt's standard dialogs; tests put in answers of their own.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What a save dialog asks.
struct SaveQuestion {
    QString caption;
    QString start;        // the file it starts on, its folder and name; empty: none
    QStringList filters;  // the file filters it offers; empty: none
    QString filter;       // in: the one offered first; out: the one chosen
};

class Dialogs {
public:
    enum class UnsavedChoice { Save, Discard, Cancel };
    // Later: Esc or the window closed; nothing is decided.
    enum class RestoreChoice { Restore, Discard, Later };

    virtual ~Dialogs() = default;
    // An empty result means the person cancelled. Replacing a file that is
    // there is asked about by the dialog.
    virtual QString saveFileName(QWidget* parent, SaveQuestion& question) = 0;
    QString saveFileName(QWidget* parent, const QString& caption)
    {
        SaveQuestion q{caption, {}, {}, {}};
        return saveFileName(parent, q);
    }
    virtual QString openFileName(QWidget* parent, const QString& caption) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    // The window is closing with unsaved labels of the scan `what`.
    virtual UnsavedChoice askUnsaved(QWidget* parent, const QString& what) = 0;
    // Unsaved labels written at `when` were found for the scan being opened.
    virtual RestoreChoice askRestore(QWidget* parent, const QString& when);
};

class QtDialogs : public Dialogs {
public:
    using Dialogs::saveFileName;
    QString saveFileName(QWidget* parent, SaveQuestion& question) override;
    QString openFileName(QWidget* parent, const QString& caption) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    UnsavedChoice askUnsaved(QWidget* parent, const QString& what) override;
    // Restore is the default button, so that Return (a reflex) loses nothing.
    RestoreChoice askRestore(QWidget* parent, const QString& when) override;
};
