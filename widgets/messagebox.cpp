/*
 * Builds the application's message boxes and runs them modally. create() makes a
 * SkinnedMessageBox, puts in the skin icon, sets plain text and modality, relabels and renames up
 * to three buttons through caption(), re-applies the parent's style sheet and picks the default
 * button. critical(), information() and warning() differ only in the icon they hand to run(),
 * which calls create(), blocks in exec() and schedules the box's deletion on the way out. The skin
 * icon is applied again on show and after style or palette changes, since QMessageBox puts the
 * style's icon back then.
 */
#include "widgets/messagebox.h"

#include "widgets/skinicon.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

namespace MessageBox {

namespace {

// A box that shows its icon from the skin, at the resolution of the screen it is on,
// in place of the style's bitmaps; icon() still reports the standard icon.
class SkinnedMessageBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

    // Maps the standard icon to a skin resource name, loads its 1x path and puts the resulting
    // pixmap on QMessageBox's internal icon label, which is found by its object name.
    void applySkinIcon()
    {
        const char *name = nullptr;
        switch (icon()) {
        case Critical: name = "critical"; break;
        case Warning: name = "warning"; break;
        case Information: name = "information"; break;
        case Question: name = "question"; break;
        // With no icon the label is left as QMessageBox set it.
        case NoIcon: return;
        }
        QIcon skin;
        addSkinImage(skin, QStringLiteral(":/dialogbuttons/icon-%1.png").arg(QLatin1String(name)));
        const QSize size = bestIconSize(skin, 1);
        QLabel *label = findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label"));
        // Without the label or without any image the style's icon stays in place.
        if (!label || size.isEmpty())
            return;
        QPixmap pixmap = skinPixmap(skin, qRound(devicePixelRatioF()));
        // The pixmap is taken at the window's rounded ratio and then given ratio = pixmap width /
        // 1x width, so it lays out at the 1x size: a 64 px wide 2x image over a 32 px 1x size gets
        // a ratio of 2.
        pixmap.setDevicePixelRatio(qreal(pixmap.width()) / size.width());
        label->setPixmap(pixmap);
    }

protected:
    void changeEvent(QEvent *event) override
    {
        // QMessageBox puts the style's icon back on every style or palette change.
        QMessageBox::changeEvent(event);
        // Runs after the base handler, so the skin pixmap replaces the icon the base has just
        // restored.
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
            applySkinIcon();
    }
    void showEvent(QShowEvent *event) override
    {
        // Runs before the base handler, so the skin is in place before the box is shown.
        applySkinIcon(); // the screen, and so the resolution, is known now
        QMessageBox::showEvent(event);
    }
};

// Relabels one standard button. An empty text leaves Qt's text and object name, and a button the
// box lacks is skipped. The object name falls back to the caption, so a "CLOSE" button with no
// name is named "CLOSE" for style-sheet rules.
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

// Shared body of critical, information and warning; it returns exec()'s result, the pressed
// StandardButton.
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
        // deleteLater rather than delete, so the box is destroyed only once control is back in the
        // event loop.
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
    // The base constructor adds the three buttons; a NoButton slot adds nothing.
    auto *box = new SkinnedMessageBox(title, text, icon, button0, button1, button2, parent, flags);
    // Applied at the ratio known before showing; showEvent applies it again once the screen is
    // known.
    box->applySkinIcon();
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
    // With NoButton, QMessageBox chooses the default itself.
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
