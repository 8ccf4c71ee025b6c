#pragma once

class QPainter;
class QWidget;

namespace StripLook {

// Both strips: the style sheet's background, then a 1 px black line along the right edge
// (filled, so that it covers the last column at any device pixel ratio).
void paint(QPainter &p, QWidget *strip);

} // namespace StripLook
