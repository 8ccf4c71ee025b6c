#pragma once

#include <QImage>
#include <QString>

// Pictures that a test takes of what the user would see, kept for review by eye: with
// MIRELUNE_SCREENSHOTS naming a folder, keep() writes `image` there as NAME.png (NAME@2x.png
// at a device pixel ratio of 2); without it, nothing is written.
namespace KeptImages {

void keep(const QImage &image, const QString &name);

} // namespace KeptImages
