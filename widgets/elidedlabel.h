#pragma once

#include <QFrame>
#include <QString>

// A multi-line label whose last visible line, when the text does not fit, holds the
// rest of the text elided in the middle (long file names keep their start and end).
// The elision is found while painting; elisionChanged follows the paint that changed it.
class ElidedLabel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(bool isElided READ isElided)

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    bool isElided() const { return m_elided; }

signals:
    void elisionChanged(bool m_elided);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    bool m_elided = false;
};
