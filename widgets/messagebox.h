#pragma once

#include <QMessageBox>
#include <QString>

// The application's message dialogs. Each button carries the caller's upper-case caption
// and an object name (the given name, or the caption when none is given), so that the
// parent's style sheet, which create() re-applies, can draw each button by name. Texts
// are shown as plain text: they hold file names, which may look like markup.
namespace MessageBox {

constexpr Qt::WindowFlags kFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint;

// Builds the box; the caller owns it. A button with an empty caption keeps Qt's own text
// and object name; button 0 (NoButton) adds none.
QMessageBox *create(const QString &title, const QString &text, QMessageBox::Icon icon,
                    QMessageBox::StandardButton button0, const QString &caption0,
                    const QString &name0, QMessageBox::StandardButton button1,
                    const QString &caption1, const QString &name1,
                    QMessageBox::StandardButton button2, const QString &caption2,
                    const QString &name2, QMessageBox::StandardButton defaultButton,
                    QWidget *parent, bool windowModal, Qt::WindowFlags flags = kFlags);

// Run a box modally and return the pressed StandardButton (for example 0x200000 Close);
// the box is released with deleteLater when exec returns. By default one "CLOSE" button.
int critical(QWidget *parent, const QString &title, const QString &text, bool windowModal = true,
             QMessageBox::StandardButton button0 = QMessageBox::Close,
             const QString &caption0 = QStringLiteral("CLOSE"), const QString &name0 = QString(),
             QMessageBox::StandardButton button1 = QMessageBox::NoButton,
             const QString &caption1 = QString(), const QString &name1 = QString(),
             QMessageBox::StandardButton button2 = QMessageBox::NoButton,
             const QString &caption2 = QString(), const QString &name2 = QString(),
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
int information(QWidget *parent, const QString &title, const QString &text, bool windowModal = true,
                QMessageBox::StandardButton button0 = QMessageBox::Close,
                const QString &caption0 = QStringLiteral("CLOSE"), const QString &name0 = QString(),
                QMessageBox::StandardButton button1 = QMessageBox::NoButton,
                const QString &caption1 = QString(), const QString &name1 = QString(),
                QMessageBox::StandardButton button2 = QMessageBox::NoButton,
                const QString &caption2 = QString(), const QString &name2 = QString(),
                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
int warning(QWidget *parent, const QString &title, const QString &text, bool windowModal = true,
            QMessageBox::StandardButton button0 = QMessageBox::Close,
            const QString &caption0 = QStringLiteral("CLOSE"), const QString &name0 = QString(),
            QMessageBox::StandardButton button1 = QMessageBox::NoButton,
            const QString &caption1 = QString(), const QString &name1 = QString(),
            QMessageBox::StandardButton button2 = QMessageBox::NoButton,
            const QString &caption2 = QString(), const QString &name2 = QString(),
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

} // namespace MessageBox
