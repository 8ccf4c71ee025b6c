#pragma once

#include <QColor>
#include <QSize>
#include <QString>

// The flat test skin: every product skin path, each image one flat colour (a darker
// shade in its "@2x" file); knob caps are centred discs and knob marks a bar from the
// centre up to 12 o'clock, so that probes see what lies under them; the level bar's on
// image is two halves, its top half in the complementary hue, so that a probe tells which
// of its rows were copied. colour() reads the lower half.
namespace TestSkin {

// Registers the fonts and the test skin. Call once after the QApplication exists. A
// test program that calls this must not call Resources::init() (the product skin).
bool init();

// The colour of image `path` (":/..." 1x path) as painted at device pixel ratio `ratio`
// (1 or 2), read from the image's centre.
QColor colour(const QString &path, int ratio);

// The path of the "@2x" twin of a 1x path.
QString twin(const QString &path);

} // namespace TestSkin
