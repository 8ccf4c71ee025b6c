#pragma once

#include <QPainter>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

// Every image of the skin: its resource path, its 1x size and how to draw it.
struct SkinImage {
    // How the flat test skin fills the image: the whole rectangle, a centred disc (knob
    // caps, so that the ring around them stays visible) or a bar from the centre up to
    // 12 o'clock (knob marks, so that their rotation can be probed), or two halves, the
    // top one in the complementary hue (images shown in parts, so that a probe tells
    // which rows of the image were copied).
    enum class TestShape { Full, Disc, Needle, Halves };

    QString path;   // resource path without ":/", e.g. "main/led-green.png"
    QSize size;     // logical size; the "@2x" file is twice as large
    std::function<void(QPainter &, const QSizeF &)> draw;
    TestShape testShape = TestShape::Full;
};

// The whole skin, sorted by path.
std::vector<SkinImage> skinCatalog();
