#pragma once

#include <QIcon>
#include <QLabel>

// A label that shows a skin image scaled into its rectangle, or paints as a plain
// QLabel while it has no image.
class ImageLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ImageLabel(QWidget *parent = nullptr);

    // Adds the file to the label's icon (an earlier image is not removed) and repaints.
    void setImage(const QString &path);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon image;
};
