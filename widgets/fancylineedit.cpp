#include "widgets/fancylineedit.h"

#include "widgets/basevalidator.h"

#include <QKeyEvent>
#include <QTimer>

FancyLineEdit::FancyLineEdit(QWidget *parent) : QLineEdit(parent)
{
    setFrame(false);
    setMouseTracking(true);
    setAppearance(QStringLiteral(":/plugins/denoise/display.png"), QStringLiteral("dd9363"));
    connect(this, &QLineEdit::editingFinished, this, [this] { finished = true; });
}

const BaseValidator *FancyLineEdit::baseValidator() const
{
    return dynamic_cast<const BaseValidator *>(validator());
}

float FancyLineEdit::value() const
{
    QString t = text();
    if (const BaseValidator *v = baseValidator())
        v->stripUnits(t);
    return float(BaseValidator::toNumber(t));
}

void FancyLineEdit::setValue(float v)
{
    QString t = QStringLiteral("%1").arg(double(v));
    if (const QValidator *val = validator())
        val->fixup(t);
    if (hasFocus()) {
        if (const BaseValidator *b = baseValidator())
            b->stripUnits(t);
    }
    setText(t);
}

void FancyLineEdit::setAppearance(const QString &imagePath, const QString &selectionColour)
{
    setStyleSheet(QStringLiteral("QLineEdit {background-color: #FF000000;background-image: url(%1);"
                                 "font: 10px 'PT Mono';selection-color: #%2;"
                                 "selection-background-color: #00000000;color: #C7E0DE;}"
                                 "QLineEdit:disabled {color: #7F7F7F;}")
                      .arg(imagePath, selectionColour));
}

void FancyLineEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (const BaseValidator *v = baseValidator()) {
        QString t = text();
        v->stripUnits(t);
        setText(t);
    }
    // After Qt's own focus handling, which places the cursor; not once the focus has
    // moved on (disabling a panel's fields passes it from one to the next), which would
    // leave a selection and its cursor drawn in a field without focus.
    QTimer::singleShot(0, this, [this] {
        if (hasFocus())
            selectAll();
    });
}

void FancyLineEdit::focusOutEvent(QFocusEvent *event)
{
    finished = false;
    QLineEdit::focusOutEvent(event);
    const QValidator *v = validator();
    if (!v)
        return;
    QString t = text();
    v->fixup(t);
    const BaseValidator *b = baseValidator();
    if (!finished && b && event->reason() != Qt::PopupFocusReason) {
        // QLineEdit reports only acceptable entries; apply the clamped one as well, so
        // that the owner's value matches what the field shows.
        QString bare = t;
        b->stripUnits(bare);
        setText(bare);
        emit editingFinished();
    }
    setText(t);
}

void FancyLineEdit::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const BaseValidator *v = baseValidator();
    if (v && mods == Qt::NoModifier &&
        (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        QString t = text();
        if (event->key() == Qt::Key_Up)
            v->stepUp(t);
        else
            v->stepDown(t);
        setText(t);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
