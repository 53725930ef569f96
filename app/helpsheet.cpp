/*
 * Turns the key bindings into rich text and shows it in a dialog that is kept and reused for its
 * parent. The text is built separately from the dialog, so each showing can replace it.
 */
#include "app/helpsheet.h"

#include "app/keyrouter.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

QString helpSheetText(const std::vector<KeyBinding>& bindings)
{
    // Groups in the order of their first row.
    std::vector<QString> groups;
    for (const KeyBinding& b : bindings)
        if (std::find(groups.begin(), groups.end(), b.group) == groups.end())
            groups.push_back(b.group);
    QString html;
    for (const QString& g : groups) {
        html += QStringLiteral("<h3>%1</h3><table cellspacing=\"2\" cellpadding=\"2\">").arg(g.toHtmlEscaped());
        // Rows of a group need not be adjacent: groups A, B, A give two tables, the first with two
        // rows. Both texts go into one arg() call, so a "%2" inside a key's text is not taken for
        // a placeholder.
        for (const KeyBinding& b : bindings)
            if (b.group == g)
                html += QStringLiteral("<tr><td style=\"padding-right:12px\"><b>%1</b></td><td>%2</td></tr>")
                            .arg(b.keyText().toHtmlEscaped(), b.what.toHtmlEscaped());
        html += QStringLiteral("</table>");
    }
    return html;
}

QWidget* showHelpSheet(QWidget* parent, const QString& html)
{
    // Found again by its object name; without a parent each call makes a new dialog.
    auto* sheet = parent ? parent->findChild<QDialog*>(QStringLiteral("keysAndMouse")) : nullptr;
    if (!sheet) {
        sheet = new QDialog(parent);
        sheet->setObjectName(QStringLiteral("keysAndMouse"));
        sheet->setWindowTitle(QObject::tr("Keys and mouse"));
        auto* layout = new QVBoxLayout(sheet);
        layout->addWidget(new QTextBrowser);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
        // Closing only hides the dialog, so the next call finds it with its size kept.
        QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::hide);
        layout->addWidget(buttons);
        sheet->resize(520, 560);
    }
    // Made afresh: the class keys follow the classes.
    sheet->findChild<QTextBrowser*>()->setHtml(html);
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
    return sheet;
}
