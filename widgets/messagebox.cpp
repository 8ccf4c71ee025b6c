#include "widgets/messagebox.h"

#include <QAbstractButton>
#include <QPushButton>

namespace MessageBox {

namespace {

void caption(QMessageBox *box, QMessageBox::StandardButton which, const QString &text,
             const QString &name)
{
    if (text.isEmpty())
        return;
    QAbstractButton *b = box->button(which);
    if (!b)
        return;
    b->setText(text);
    b->setObjectName(name.isEmpty() ? text : name);
}

int run(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
        bool windowModal, QMessageBox::StandardButton button0, const QString &caption0,
        const QString &name0, QMessageBox::StandardButton button1, const QString &caption1,
        const QString &name1, QMessageBox::StandardButton button2, const QString &caption2,
        const QString &name2, QMessageBox::StandardButton defaultButton)
{
    QMessageBox *box = create(title, text, icon, button0, caption0, name0, button1, caption1,
                              name1, button2, caption2, name2, defaultButton, parent, windowModal);
    // Released also when the stack unwinds through exec.
    struct Release {
        QMessageBox *box;
        ~Release() { box->deleteLater(); }
    } release{box};
    return box->exec();
}

} // namespace

QMessageBox *create(const QString &title, const QString &text, QMessageBox::Icon icon,
                    QMessageBox::StandardButton button0, const QString &caption0,
                    const QString &name0, QMessageBox::StandardButton button1,
                    const QString &caption1, const QString &name1,
                    QMessageBox::StandardButton button2, const QString &caption2,
                    const QString &name2, QMessageBox::StandardButton defaultButton,
                    QWidget *parent, bool windowModal, Qt::WindowFlags flags)
{
    auto *box = new QMessageBox(title, text, icon, button0, button1, button2, parent, flags);
    box->setTextFormat(Qt::PlainText);
    if (windowModal)
        box->setWindowModality(Qt::WindowModal);
    caption(box, button0, caption0, name0);
    caption(box, button1, caption1, name1);
    caption(box, button2, caption2, name2);
    // Setting the sheet again re-polishes the parent's children, the box among them, so
    // that rules selecting the buttons' new object names take effect.
    if (parent)
        parent->setStyleSheet(parent->styleSheet());
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    return box;
}

int critical(QWidget *parent, const QString &title, const QString &text, bool windowModal,
             QMessageBox::StandardButton button0, const QString &caption0, const QString &name0,
             QMessageBox::StandardButton button1, const QString &caption1, const QString &name1,
             QMessageBox::StandardButton button2, const QString &caption2, const QString &name2,
             QMessageBox::StandardButton defaultButton)
{
    return run(QMessageBox::Critical, parent, title, text, windowModal, button0, caption0, name0,
               button1, caption1, name1, button2, caption2, name2, defaultButton);
}

int information(QWidget *parent, const QString &title, const QString &text, bool windowModal,
                QMessageBox::StandardButton button0, const QString &caption0, const QString &name0,
                QMessageBox::StandardButton button1, const QString &caption1, const QString &name1,
                QMessageBox::StandardButton button2, const QString &caption2, const QString &name2,
                QMessageBox::StandardButton defaultButton)
{
    return run(QMessageBox::Information, parent, title, text, windowModal, button0, caption0,
               name0, button1, caption1, name1, button2, caption2, name2, defaultButton);
}

int warning(QWidget *parent, const QString &title, const QString &text, bool windowModal,
            QMessageBox::StandardButton button0, const QString &caption0, const QString &name0,
            QMessageBox::StandardButton button1, const QString &caption1, const QString &name1,
            QMessageBox::StandardButton button2, const QString &caption2, const QString &name2,
            QMessageBox::StandardButton defaultButton)
{
    return run(QMessageBox::Warning, parent, title, text, windowModal, button0, caption0, name0,
               button1, caption1, name1, button2, caption2, name2, defaultButton);
}

} // namespace MessageBox
