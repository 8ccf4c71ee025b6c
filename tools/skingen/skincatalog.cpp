/*
 * Builds the list of skin images: each entry pairs a resource path and a logical size with a
 * function that paints it on a painter already scaled to the output resolution. Two tables,
 * effects() and rowSkins(), supply accent colours and per-editor flags. Many small painters take a
 * State, a kind string or an accent that picks the variant they draw. skinCatalog registers every
 * image through a local add lambda: first the main window, dialog and export images, then those
 * shared by all editors in the denoise folder, then one set per effect. Last, it sorts the list by
 * path.
 */
#include "skincatalog.h"

#include "skinart.h"

#include <QPainterPath>
#include <QStringList>
#include <QtMath>

#include <algorithm>

using namespace Art;
namespace P = Art::Palette;

namespace {

using Draw = std::function<void(QPainter &, const QSizeF &)>;

// One editor folder under ":/plugins/" and the accent colour taken from its waveform.
struct Effect {
    // Becomes both the folder under plugins/ and the prefix of every per-effect resource path.
    QString folder;
    // Drawn as the heading of the tips overlay, in the lit accent.
    QString title;
    // Feeds the header hairline, glows, toggles, sliders and knob indicators; lit() brightens it
    // where it must read on the dark panels.
    QColor accent;
    // First paragraph of the tips card; it is word-wrapped and measured so that the tips start
    // below it.
    QString blurb;
    // Each entry becomes one bulleted, word-wrapped paragraph on the tips card.
    QStringList tips;
    // Also the height of background.png, tips.png and disabled.png; the band-knob well drawn by
    // editorBackground ends at y 526, so a panel with smallKnobs set needs at least that.
    int height = 536;           // panel height
    bool ownLargeKnob = false;  // has its own "largeknob.png"
    bool smallKnobs = true;     // has band knobs and their small displays
    bool displays = true;       // has its own display images
    bool warning = false;       // has a falling-behind strip
    bool cover = false;         // has its own disabled cover
    // Message of warning.png, used only when warning is set.
    QString warningText;
};

// Family of every font made in this file; main loads the .ttf files from --fonts, and if this
// family is not among them Qt substitutes another.
const QString kMont = QStringLiteral("Montserrat");

QList<Effect> effects()
{
    // Shared by the four entries that set warning with it; the denoise and reverbane entries set
    // no warning and pass an empty text.
    const QString slow = QStringLiteral("Processing is falling behind: the preview may stutter.");
    QList<Effect> e;
    // Aggregate initialisation follows the field order of Effect: folder, title, accent, blurb,
    // tips, height, ownLargeKnob, smallKnobs, displays, warning, cover, warningText.
    e.append({QStringLiteral("gustwane"), QStringLiteral("Gustwane AI"), QColor(17, 86, 224),
              QStringLiteral("Removes wind noise and wind rumble from outdoor recordings."),
              {QStringLiteral("Strength sets how much of the wind is removed."),
               QStringLiteral("Low, Mid and High set how strongly each band is cleaned."),
               QStringLiteral("Output trims the level after cleaning."),
               QStringLiteral("The waveform shows the input around the cleaned output.")},
              536, true, true, true, true, false, slow});
    // Same accent as the reverbane_ai entry, so both folders get identically coloured per-effect
    // images.
    e.append({QStringLiteral("plosivex"), QStringLiteral("Plosivex AI"), QColor(242, 126, 172),
              QStringLiteral("Smooths the pops of P, B and T sounds close to the microphone."),
              {QStringLiteral("Strength sets how firmly pops are flattened."),
               QStringLiteral("Low, Mid and High set how strongly each band is treated."),
               QStringLiteral("Output trims the level after processing."),
               QStringLiteral("The waveform shows the input around the processed output.")},
              536, true, true, true, true, false, slow});
    e.append({QStringLiteral("clothmute"), QStringLiteral("Clothmute AI"), QColor(38, 163, 110),
              QStringLiteral("Removes the rustle of clothing rubbing on a lavalier microphone."),
              {QStringLiteral("Strength sets how much rustle is removed."),
               QStringLiteral("Low, Mid and High set how strongly each band is cleaned."),
               QStringLiteral("Output trims the level after cleaning."),
               QStringLiteral("The waveform shows the input around the cleaned output.")},
              536, true, true, true, true, false, slow});
    // displays is false, so this folder gets no display.png and no display-small.png.
    e.append({QStringLiteral("reverbane_ai"), QStringLiteral("Reverbane AI"), QColor(242, 126, 172),
              QStringLiteral("Removes room echo with a neural network."),
              {QStringLiteral("Strength sets how much of the echo is removed."),
               QStringLiteral("Low, Mid and High set how strongly each band is treated."),
               QStringLiteral("Output trims the level after processing.")},
              536, true, true, false, true, false, slow});
    // One of only two entries with cover set, the other being gainsteady, so only these folders
    // get disabled.png; this folder also receives every image shared by all editors.
    e.append({QStringLiteral("denoise"), QStringLiteral("Hushwell 2"), QColor(240, 110, 26),
              QStringLiteral("Reduces steady background noise: hiss, hum, fans and air conditioning."),
              {QStringLiteral("Play a passage that holds only the noise and press SAMPLE NOISE: "
                              "Hushwell learns the noise from what follows."),
               QStringLiteral("Strength sets how much of the noise is removed."),
               QStringLiteral("Low, Mid and High set how strongly each band is cleaned."),
               QStringLiteral("Output trims the level after cleaning.")},
              536, true, true, true, false, true, QString()});
    // ownLargeKnob is false, so no largeknob.png is written to this folder.
    e.append({QStringLiteral("reverbane"), QStringLiteral("Reverbane 2"), QColor(245, 166, 35),
              QStringLiteral("Reduces the echo and reverberation of the room."),
              {QStringLiteral("Strength sets how much of the echo is removed."),
               QStringLiteral("Low, Mid and High set how strongly each band is treated."),
               QStringLiteral("Output trims the level after processing.")},
              536, false, true, true, false, false, QString()});
    // Height 405 with smallKnobs false, so it gets no band-knob well, wheel-small-base-filled.png
    // or display-small.png; it has its own warning text.
    e.append({QStringLiteral("gainsteady"), QStringLiteral("Gainsteady"), QColor(171, 60, 61),
              QStringLiteral("Evens out loud and quiet passages automatically."),
              {QStringLiteral("Target sets the level that speech and music are brought to."),
               QStringLiteral("Strength sets how firmly the level is held."),
               QStringLiteral("The waveform marks where output and input overlap.")},
              405, false, false, true, true, true,
              QStringLiteral("Measuring the levels ahead: the preview follows shortly.")});
    return e;
}

// The six skin folders of the effect rows under ":/main/".
QList<QPair<QString, QColor>> rowSkins()
{
    // The accents repeat those of the matching effects, with hushwell taking denoise's orange;
    // nothing ties the two lists together, so a changed accent must be changed in both.
    return {{QStringLiteral("gustwane"), QColor(17, 86, 224)},
            {QStringLiteral("plosivex"), QColor(242, 126, 172)},
            {QStringLiteral("clothmute"), QColor(38, 163, 110)},
            {QStringLiteral("hushwell"), QColor(240, 110, 26)},
            {QStringLiteral("reverbane"), QColor(245, 166, 35)},
            {QStringLiteral("gainsteady"), QColor(171, 60, 61)}};
}

// A lit colour that reads on the dark panels also for the darker accents.
QColor lit(const QColor &accent)
{
    // Darker accents get 22% white. Clothmute's (38, 163, 110) has a lightness of about 100, so it
    // is mixed; gustwane's (17, 86, 224), about 120, is kept as it is.
    return accent.lightness() < 110 ? mix(accent, Qt::white, 0.22) : accent;
}

// --- buttons with four states ---------------------------------------------------------

enum class State { Enabled, Hovered, Pressed, Disabled };

// hoverSpelling is passed only for the dialog close pill, whose files end in -hover rather than
// -hovered.
const char *stateName(State s, bool hoverSpelling = false)
{
    switch (s) {
    case State::Enabled: return "enabled";
    case State::Hovered: return hoverSpelling ? "hover" : "hovered";
    case State::Pressed: return "pressed";
    case State::Disabled: return "disabled";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

// Glyph colours of the light-on-dark icons; they follow the toolbar text colours.
QColor glyph(State s)
{
    // Hover is the brightest and disabled the dimmest; turnoff, close and the zoom handle override
    // some states with colours of their own.
    switch (s) {
    case State::Enabled: return QColor(0xcc, 0xcc, 0xcc);
    case State::Hovered: return Qt::white;
    case State::Pressed: return QColor(0xad, 0xad, 0xad);
    case State::Disabled: return QColor(0x5f, 0x5f, 0x5f);
    }
    return Qt::white;
}

// A faint round backdrop under hovered and pressed icons.
void iconBackdrop(QPainter &p, const QSizeF &s, State st)
{
    // Enabled and disabled icons get no backdrop; hover is about twice as opaque as pressed (26
    // against 14 of 255).
    if (st != State::Hovered && st != State::Pressed)
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, st == State::Hovered ? 26 : 14));
    // Half the shorter side, so on a square canvas the disc touches all four edges.
    const qreal r = qMin(s.width(), s.height()) / 2;
    p.drawEllipse(QPointF(s.width() / 2, s.height() / 2), r, r);
}

QPainterPath triangle(QPointF a, QPointF b, QPointF c)
{
    QPainterPath t;
    t.moveTo(a);
    t.lineTo(b);
    t.lineTo(c);
    t.closeSubpath();
    return t;
}

// Fills and strokes in the same colour with round joins, which rounds the corners and grows the
// shape by round / 2 on every side.
void fillRounded(QPainter &p, const QPainterPath &path, const QColor &c, qreal round = 1.2)
{
    p.save();
    p.setBrush(c);
    p.setPen(QPen(c, round, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.restore();
}

// Transport glyphs on a 32 x 32 canvas (scaled for other sizes).
void transportGlyph(QPainter &p, const QString &kind, const QColor &c)
{
    // Coordinates are on the 32 grid set by transportButton's scale; any other kind draws nothing.
    if (kind == QLatin1String("rewind-left")) {
        fillRounded(p, triangle({15, 10}, {15, 22}, {7, 16}), c);
        fillRounded(p, triangle({25, 10}, {25, 22}, {17, 16}), c);
    } else if (kind == QLatin1String("rewind-right")) {
        fillRounded(p, triangle({7, 10}, {7, 22}, {15, 16}), c);
        fillRounded(p, triangle({17, 10}, {17, 22}, {25, 16}), c);
    } else if (kind == QLatin1String("previous")) {
        roundRect(p, QRectF(9, 10, 2.6, 12), 1, c);
        fillRounded(p, triangle({23, 10}, {23, 22}, {13.5, 16}), c);
    } else if (kind == QLatin1String("next")) {
        roundRect(p, QRectF(20.4, 10, 2.6, 12), 1, c);
        fillRounded(p, triangle({9, 10}, {9, 22}, {18.5, 16}), c);
    }
}

void transportButton(QPainter &p, const QSizeF &s, const QString &kind, State st)
{
    // The backdrop is drawn before the scale, in logical pixels; the scale stays on the painter,
    // which main creates afresh for each image.
    iconBackdrop(p, s, st);
    p.scale(s.width() / 32.0, s.height() / 32.0);
    transportGlyph(p, kind, glyph(st));
}

// The round green play and pause buttons (48 x 48).
void playButton(QPainter &p, const QSizeF &s, bool pause, State st)
{
    // Hover lightens the green by 15%, pressed darkens it by 25%, and disabled replaces it with a
    // neutral grey.
    QColor face = P::green;
    if (st == State::Hovered)
        face = mix(P::green, Qt::white, 0.15);
    else if (st == State::Pressed)
        face = mix(P::green, Qt::black, 0.25);
    else if (st == State::Disabled)
        face = QColor(0x3a, 0x3a, 0x3e);
    const QPointF c(s.width() / 2, s.height() / 2);
    // A 1-px margin keeps the antialiased edge inside the canvas: at 48 wide, r is 23.
    const qreal r = s.width() / 2 - 1;
    // The gradient's centre sits half a radius above the middle and is lighter there, so the disc
    // reads as lit from above.
    QRadialGradient shade(c - QPointF(0, r * 0.5), r * 1.6);
    shade.setColorAt(0, mix(face, Qt::white, 0.12));
    shade.setColorAt(1, mix(face, Qt::black, 0.12));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(c, r, r);
    // The play and pause marks are drawn in the window's colour, and greyed when disabled.
    const QColor mark = st == State::Disabled ? QColor(0x6a, 0x6a, 0x6e) : P::window;
    // Mark coordinates are on a 48 grid; k rescales them to the image's logical width.
    const qreal k = s.width() / 48.0;
    if (pause) {
        roundRect(p, QRectF(17 * k, 15 * k, 5 * k, 18 * k), 1.5 * k, mark);
        roundRect(p, QRectF(26 * k, 15 * k, 5 * k, 18 * k), 1.5 * k, mark);
    } else {
        // The 2 × k stroke of fillRounded rounds the triangle's corners and widens it by k on each
        // side.
        fillRounded(p, triangle({19 * k, 14 * k}, {19 * k, 34 * k}, {35 * k, 24 * k}), mark,
                    2 * k);
    }
}

// Title-bar glyphs on 12 x 12.
void windowButton(QPainter &p, const QSizeF &s, const QString &kind, State st)
{
    // Only close turns red, and only on hover; other kinds keep the shared glyph colours.
    QColor c = glyph(st);
    if (kind == QLatin1String("close") && st == State::Hovered)
        c = P::red;
    p.scale(s.width() / 12.0, s.height() / 12.0);
    QPainterPath g;
    if (kind == QLatin1String("close")) {
        g.moveTo(2.5, 2.5);
        g.lineTo(9.5, 9.5);
        g.moveTo(9.5, 2.5);
        g.lineTo(2.5, 9.5);
    } else if (kind == QLatin1String("minimise")) {
        g.moveTo(2, 6);
        g.lineTo(10, 6);
    } else {
        g.addRoundedRect(QRectF(2.5, 2.5, 7, 7), 1.2, 1.2);
    }
    // All three glyphs are stroked, not filled: 1.5 units wide on the 12 grid.
    stroke(p, g, c, 1.5);
}

// Toolbar icons on 24 x 24.
void toolbarIcon(QPainter &p, const QSizeF &s, const QString &kind, State st)
{
    // Any kind not listed below draws nothing; zoom-in and zoom-out are registered only in their
    // enabled state, and cancel only for the export close button.
    const QColor c = glyph(st);
    p.scale(s.width() / 24.0, s.height() / 24.0);
    QPainterPath g;
    if (kind == QLatin1String("import")) {
        // Arrow down into a tray.
        g.moveTo(12, 3.5);
        g.lineTo(12, 14);
        g.moveTo(7.5, 9.5);
        g.lineTo(12, 14);
        g.lineTo(16.5, 9.5);
        g.moveTo(4, 14.5);
        g.lineTo(4, 19.5);
        g.lineTo(20, 19.5);
        g.lineTo(20, 14.5);
        stroke(p, g, c, 1.8);
    } else if (kind == QLatin1String("save")) {
        // A disk.
        g.moveTo(5, 4);
        g.lineTo(16, 4);
        g.lineTo(20, 8);
        g.lineTo(20, 20);
        g.lineTo(4, 20);
        g.lineTo(4, 5);
        g.closeSubpath();
        g.moveTo(8, 4.5);
        g.lineTo(8, 9);
        g.lineTo(15, 9);
        g.lineTo(15, 4.5);
        stroke(p, g, c, 1.6);
        // The disk's label is filled, while its outline and shutter are stroked.
        roundRect(p, QRectF(8, 13.5, 8, 4), 0.8, c);
    } else if (kind == QLatin1String("info")) {
        g.addEllipse(QPointF(12, 12), 8.5, 8.5);
        stroke(p, g, c, 1.6);
        roundRect(p, QRectF(11, 10.5, 2, 6.5), 1, c);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(12, 7.7), 1.25, 1.25);
    } else if (kind == QLatin1String("turnoff")) {
        // Hover lights the power symbol green and pressed a darker green; other states keep the
        // glyph colour.
        QColor pc = c;
        if (st == State::Hovered)
            pc = P::green;
        else if (st == State::Pressed)
            pc = mix(P::green, Qt::black, 0.3);
        // Open at the top, where the stem stands.
        g.arcMoveTo(QRectF(5, 5.5, 14, 14), 120);
        // The arc runs from 120 over 300 degrees to 60, leaving a 60-degree gap centred on 90,
        // straight up, where the stem is drawn.
        g.arcTo(QRectF(5, 5.5, 14, 14), 120, 300);
        g.moveTo(12, 3.5);
        g.lineTo(12, 11);
        stroke(p, g, pc, 1.9);
    } else if (kind == QLatin1String("maximise")) {
        // Open the editor: a window with an arrow out of its corner.
        g.moveTo(11, 5);
        g.lineTo(5, 5);
        g.lineTo(5, 19);
        g.lineTo(19, 19);
        g.lineTo(19, 13);
        g.moveTo(11.5, 12.5);
        g.lineTo(19, 5);
        g.moveTo(13.5, 5);
        g.lineTo(19, 5);
        g.lineTo(19, 10.5);
        stroke(p, g, c, 1.7);
    } else if (kind == QLatin1String("cancel")) {
        // A circled cross, stroked in one path with the circle.
        g.addEllipse(QPointF(12, 12), 8.5, 8.5);
        g.moveTo(9, 9);
        g.lineTo(15, 15);
        g.moveTo(15, 9);
        g.lineTo(9, 15);
        stroke(p, g, c, 1.7);
    } else if (kind == QLatin1String("zoom-in") || kind == QLatin1String("zoom-out")) {
        g.addEllipse(QPointF(10.5, 10.5), 6, 6);
        g.moveTo(15, 15);
        g.lineTo(20, 20);
        g.moveTo(8, 10.5);
        g.lineTo(13, 10.5);
        // zoom-in adds the vertical stroke that turns the minus into a plus.
        if (kind == QLatin1String("zoom-in")) {
            g.moveTo(10.5, 8);
            g.lineTo(10.5, 13);
        }
        stroke(p, g, c, 1.7);
    }
}

// --- the main window ------------------------------------------------------------------

void led(QPainter &p, const QSizeF &s, const QColor &c, bool glow)
{
    const QRectF r(0, 0, s.width(), s.height());
    // Lit colours get a gradient from 25% toward white at the top down to the colour itself; unlit
    // ones are flat.
    roundRect(p, r, 1, glow ? QBrush(vertical(r, mix(c, Qt::white, 0.25), c)) : QBrush(c));
}

void playhead(QPainter &p, const QSizeF &s, bool enabled)
{
    const QColor face = enabled ? QColor(0xf4, 0xf4, 0xf4) : QColor(0x9a, 0x9a, 0x9a);
    const qreal w = s.width(), h = s.height();
    QPainterPath shape;
    // A shield outline: a flat top with rounded corners at y 2, straight sides down to y 11, then
    // a point at the bottom centre; half-pixel x values put a 1-px outline on pixel centres at 1x.
    shape.moveTo(3.5, 2);
    shape.lineTo(w - 3.5, 2);
    shape.quadTo(w - 1.5, 2, w - 1.5, 4);
    shape.lineTo(w - 1.5, 11);
    shape.lineTo(w / 2, h - 1);
    shape.lineTo(1.5, 11);
    shape.lineTo(1.5, 4);
    shape.quadTo(1.5, 2, 3.5, 2);
    // A dark translucent outline separates the light head from what lies under it.
    p.setPen(QPen(QColor(0, 0, 0, 120), 1));
    p.setBrush(face);
    p.drawPath(shape);
    // A grip line shows that the head can be dragged.
    p.setPen(QPen(enabled ? QColor(0x5a, 0x5a, 0x5a) : QColor(0x6e, 0x6e, 0x6e), 1.2,
                  Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(w / 2, 5), QPointF(w / 2, 11));
}

// The master gain groove: a track with a scale at every 6 dB.
void gainGroove(QPainter &p, const QSizeF &s)
{
    const qreal w = s.width(), h = s.height();
    // The track is 4 px wide and centred; the ticks start 2 px outside it on both sides.
    const QRectF track(w / 2 - 2, 0, 4, h);
    roundRect(p, track, 2, P::well, QPen(QColor(0x48, 0x48, 0x4e), 1));
    for (int k = 0; k <= 8; ++k) {
        // qBound pulls the end ticks inside the image: with h 556 the k 0 tick moves from 0 to 1
        // and the k 8 tick from 556 to 555, so neither is cut off.
        const qreal y = qBound(1.0, h * k / 8.0, h - 1);
        // Even ticks are 5 px long and odd ones 3; the centre tick (k 4) is drawn lighter.
        const bool major = k % 2 == 0;
        const QColor c = k == 4 ? QColor(0xb0, 0xb0, 0xb0) : QColor(0x6a, 0x6a, 0x6e);
        p.setPen(QPen(c, 1));
        const qreal len = major ? 5 : 3;
        p.drawLine(QPointF(track.left() - 2 - len, y), QPointF(track.left() - 2, y));
        p.drawLine(QPointF(track.right() + 2, y), QPointF(track.right() + 2 + len, y));
    }
}

// The master gain handle: a fader cap.
void faderCap(QPainter &p, const QSizeF &s, State st)
{
    const qreal w = s.width(), h = s.height();
    // The body is 26 px tall, centred vertically and 4 px in from each side: at 40 × 56 it is (4,
    // 15, 32, 26).
    const QRectF body(4, h / 2 - 13, w - 8, 26);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    // Shadow: the body moved 2 px down and grown 1 px on every side.
    p.drawRoundedRect(body.translated(0, 2).adjusted(-1, -1, 1, 1), 5, 5);
    QColor top(0x62, 0x62, 0x69), bottom(0x33, 0x33, 0x38);
    // Pressed has no branch of its own and gets the enabled colours; the catalogue registers only
    // enabled, hovered and disabled.
    if (st == State::Hovered) {
        top = QColor(0x74, 0x74, 0x7c);
        bottom = QColor(0x3d, 0x3d, 0x43);
    } else if (st == State::Disabled) {
        top = QColor(0x3c, 0x3c, 0x40);
        bottom = QColor(0x2c, 0x2c, 0x30);
    }
    roundRect(p, body, 4, vertical(body, top, bottom), QPen(QColor(0x1a, 0x1a, 0x1d), 1));
    p.setPen(QPen(QColor(0, 0, 0, 80), 1));
    // Four grip lines, at 5 and 8 px above and below the centre line.
    for (qreal dy : {-8.0, -5.0, 5.0, 8.0})
        p.drawLine(QPointF(body.left() + 6, h / 2 + dy), QPointF(body.right() - 6, h / 2 + dy));
    QColor line = st == State::Disabled ? QColor(0x5c, 0x5c, 0x60) : QColor(0xf0, 0xf0, 0xf0);
    if (st == State::Hovered)
        line = P::green;
    // A 2-px centre line across the body, 3 px in from its sides; it turns green on hover.
    roundRect(p, QRectF(body.left() + 3, h / 2 - 1, body.width() - 6, 2), 1, line);
}

// A document sheet with a folded corner and a symbol, for the drop zone.
void sheet(QPainter &p, const QPointF &centre, qreal angle, qreal scale, const QString &kind,
           const QColor &outline, const QColor &symbol)
{
    // save and restore keep this translation, rotation and scale from reaching the next sheet
    // drawn by dropFiles.
    p.save();
    p.translate(centre);
    p.rotate(angle);
    p.scale(scale, scale);
    // A 58 × 74 page drawn around the origin, with its top-right corner cut by the 14-unit fold
    // and the other corners rounded with quadratics of radius 4.
    const qreal w = 58, h = 74, fold = 14;
    QPainterPath page;
    page.moveTo(-w / 2 + 4, -h / 2);
    page.lineTo(w / 2 - fold, -h / 2);
    page.lineTo(w / 2, -h / 2 + fold);
    page.lineTo(w / 2, h / 2 - 4);
    page.quadTo(w / 2, h / 2, w / 2 - 4, h / 2);
    page.lineTo(-w / 2 + 4, h / 2);
    page.quadTo(-w / 2, h / 2, -w / 2, h / 2 - 4);
    page.lineTo(-w / 2, -h / 2 + 4);
    page.quadTo(-w / 2, -h / 2, -w / 2 + 4, -h / 2);
    p.setBrush(QColor(0x1f, 0x1f, 0x24));
    p.setPen(QPen(outline, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(page);
    // The fold's crease: down from the cut's upper end, then across to its lower end, rounded by
    // 3.
    QPainterPath corner;
    corner.moveTo(w / 2 - fold, -h / 2);
    corner.lineTo(w / 2 - fold, -h / 2 + fold - 3);
    corner.quadTo(w / 2 - fold, -h / 2 + fold, w / 2 - fold + 3, -h / 2 + fold);
    corner.lineTo(w / 2, -h / 2 + fold);
    stroke(p, corner, outline, 2);
    QPainterPath g;
    // video draws a camera, audio a row of bars, and any other kind a pair of beamed notes.
    if (kind == QLatin1String("video")) {
        g.addRoundedRect(QRectF(-16, -6, 24, 18), 3, 3);
        g.moveTo(10, 0);
        g.lineTo(17, -4);
        g.lineTo(17, 10);
        g.lineTo(10, 6);
        stroke(p, g, symbol, 2.2);
    } else if (kind == QLatin1String("audio")) {
        // Bar heights per column; each stroke is the bar plus 2 at each end, centred on y 3, in
        // columns 6 apart from x −15 to 15.
        const qreal bars[] = {4, 10, 16, 8, 13, 6};
        for (int i = 0; i < 6; ++i) {
            const qreal x = -15 + i * 6;
            g.moveTo(x, 3 - bars[i] / 2 - 2);
            g.lineTo(x, 3 + bars[i] / 2 + 2);
        }
        stroke(p, g, symbol, 2.6);
    } else {
        g.moveTo(-5, 12);
        g.lineTo(-5, -8);
        g.lineTo(9, -11);
        g.lineTo(9, 9);
        stroke(p, g, symbol, 2.2);
        p.setPen(Qt::NoPen);
        p.setBrush(symbol);
        p.drawEllipse(QPointF(-9, 12), 4.5, 3.6);
        p.drawEllipse(QPointF(5, 9), 4.5, 3.6);
    }
    p.restore();
}

void dropFiles(QPainter &p, const QSizeF &s, bool hover)
{
    // Drawn for 208 x 106; the hover image is the same group, larger and lit.
    const qreal k = s.width() / 208.0;
    // x and y are scaled separately: the 233 × 122 hover image gets 1.12 and about 1.15, so the
    // group is drawn larger and slightly stretched.
    p.scale(k, s.height() / 106.0);
    const QColor outline = hover ? P::green : QColor(0x8a, 0x8a, 0x8f);
    const QColor symbol = hover ? mix(P::green, Qt::white, 0.3) : QColor(0xb0, 0xb0, 0xb4);
    // Two side sheets tilted by ±14 degrees; the upright centre sheet is drawn last and 8% larger,
    // so it lies over both.
    sheet(p, QPointF(62, 58), -14, 1.0, QStringLiteral("video"), outline, symbol);
    sheet(p, QPointF(146, 58), 14, 1.0, QStringLiteral("music"), outline, symbol);
    sheet(p, QPointF(104, 52), 0, 1.08, QStringLiteral("audio"), outline, symbol);
}

// The product mark: a crescent moon over a wave line.
void productMark(QPainter &p, const QSizeF &s)
{
    // A uniform fit into the 36 × 32 design box, centred: for the 30 × 27 editor logo, k =
    // min(0.833, 0.844) = 0.833, and the mark is shifted about 0.17 down.
    const qreal k = qMin(s.width() / 36.0, s.height() / 32.0);
    p.translate((s.width() - 36 * k) / 2, (s.height() - 32 * k) / 2);
    p.scale(k, k);
    QPainterPath moon;
    moon.addEllipse(QPointF(17, 14), 12, 12);
    QPainterPath bite;
    bite.addEllipse(QPointF(22.5, 10), 10, 10);
    QLinearGradient g(QPointF(5, 2), QPointF(29, 26));
    g.setColorAt(0, mix(P::wave, Qt::white, 0.25));
    g.setColorAt(1, mix(P::wave, QColor(0xf0, 0x8a, 0x20), 0.45));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    // Subtracting the offset disc from the moon leaves a crescent.
    p.drawPath(moon.subtracted(bite));
    QPainterPath wave;
    wave.moveTo(2, 27);
    wave.cubicTo(7, 21, 11, 21, 15, 27);
    wave.cubicTo(19, 33, 23, 33, 27, 27);
    wave.cubicTo(29.5, 23.5, 32, 23, 34, 25);
    stroke(p, wave, P::green, 2.4);
}

// The maker's mark: a V of two facets.
void makerMark(QPainter &p, const QSizeF &s)
{
    const qreal w = s.width(), h = s.height();
    // Two triangles meet at the bottom centre; their tops span 12–42% and 58–88% of the width,
    // which leaves a gap between the facets.
    QPainterPath left = triangle({w * 0.12, h * 0.14}, {w * 0.42, h * 0.14}, {w * 0.5, h * 0.86});
    QPainterPath right = triangle({w * 0.88, h * 0.14}, {w * 0.58, h * 0.14}, {w * 0.5, h * 0.86});
    QLinearGradient g(QPointF(0, 0), QPointF(0, h));
    g.setColorAt(0, mix(P::green, Qt::white, 0.2));
    g.setColorAt(1, mix(P::green, Qt::black, 0.2));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(left);
    // The right facet is flat and slightly translucent, against the left facet's green gradient.
    p.setBrush(alpha(mix(P::wave, Qt::white, 0.1), 0.95));
    p.drawPath(right);
}

void bottomTile(QPainter &p, const QSizeF &s)
{
    const QRectF r(0, 0, s.width(), s.height());
    p.fillRect(r, vertical(r, QColor(0x1d, 0x1d, 0x20), QColor(0x15, 0x15, 0x17)));
    // A 1-px hairline at the top edge of the tile.
    p.fillRect(QRectF(0, 0, s.width(), 1), QColor(0x2c, 0x2c, 0x30));
}

void zoomHandle(QPainter &p, const QSizeF &s, State st)
{
    QColor c = glyph(st);
    // Pressed turns green; the other states follow the glyph colours.
    if (st == State::Pressed)
        c = P::green;
    const QPointF centre(s.width() / 2, s.height() / 2);
    p.setPen(QPen(QColor(0, 0, 0, 110), 1));
    p.setBrush(c);
    // Inset by 1 px so that the dark outline stays inside the canvas.
    p.drawEllipse(centre, s.width() / 2 - 1, s.height() / 2 - 1);
}

void alertIcon(QPainter &p, const QSizeF &s)
{
    p.scale(s.width() / 24.0, s.height() / 24.0);
    // A 2.5-wide stroke in the fill colour rounds the triangle's corners.
    fillRounded(p, triangle({12, 3.5}, {21.5, 20}, {2.5, 20}), P::amber, 2.5);
    // The exclamation mark is drawn in the window colour: a bar from 8.5 to 15.5 and a dot at
    // 17.6.
    roundRect(p, QRectF(11, 8.5, 2, 7), 1, P::window);
    p.setPen(Qt::NoPen);
    p.setBrush(P::window);
    p.drawEllipse(QPointF(12, 17.6), 1.2, 1.2);
}

// The effect row's horizontal groove with its scale (drawn stretched to the slider width).
void rowGroove(QPainter &p, const QSizeF &s, const QColor &fill, bool lit)
{
    const qreal w = s.width(), h = s.height();
    // The track is 4 px tall on the vertical centre; x starts at 0.5 and it is 1 px narrower than
    // the image, so its ends are not cut.
    const QRectF track(0.5, h / 2 - 2, w - 1, 4);
    if (lit) {
        // Lit grooves run from 25% darker at the left to the full colour at the right.
        QLinearGradient g(track.topLeft(), track.topRight());
        g.setColorAt(0, mix(fill, Qt::black, 0.25));
        g.setColorAt(1, fill);
        roundRect(p, track, 2, g);
    } else {
        roundRect(p, track, 2, fill);
    }
    p.setPen(QPen(lit ? QColor(0x6e, 0x6e, 0x74) : QColor(0x4a, 0x4a, 0x4f), 1));
    for (int k = 0; k <= 10; ++k) {
        // Eleven ticks spread from x 1 to w − 1: with w 218 the k 5 tick is at 1 + 216 × 0.5 =
        // 109. Ticks at k 0, 5 and 10 are 5 px long and the rest 3, all starting 6 px below the
        // centre.
        const qreal x = qBound(1.0, 1 + (w - 2) * k / 10.0, w - 1);
        const qreal len = k % 5 == 0 ? 5 : 3;
        p.drawLine(QPointF(x, h / 2 + 6), QPointF(x, h / 2 + 6 + len));
    }
}

void rowHandle(QPainter &p, const QSizeF &s, const QColor &accent, State st)
{
    const QPointF c(s.width() / 2, s.height() / 2);
    // The radius is 2 px less than half the width: 9 for the 22-px handle.
    const qreal r = s.width() / 2 - 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    // Shadow 1 px lower and 1 px larger in radius than the handle.
    p.drawEllipse(c + QPointF(0, 1), r + 1, r + 1);
    // Disabled handles are a flat grey disc with no ring or face, so the accent passed for them
    // does not matter.
    if (st == State::Disabled) {
        p.setBrush(QColor(0x56, 0x56, 0x5a));
        p.drawEllipse(c, r, r);
        return;
    }
    const QColor ring = st == State::Hovered ? mix(lit(accent), Qt::white, 0.2) : lit(accent);
    p.setBrush(ring);
    p.drawEllipse(c, r, r);
    // The white face is inset 2.6 from the ring, or 3.2 on hover, so hover shows a thicker
    // coloured ring: at r 9 the face radius is 6.4 or 5.8.
    const qreal inner = r - (st == State::Hovered ? 3.2 : 2.6);
    // Centred half a face radius above the middle, so the face is brightest near the top.
    QRadialGradient face(c - QPointF(0, inner / 2), inner * 1.8);
    face.setColorAt(0, Qt::white);
    face.setColorAt(1, QColor(0xd0, 0xd0, 0xd4));
    p.setBrush(face);
    p.drawEllipse(c, inner, inner);
}

enum class DialogIcon { Critical, Warning, Information, Question };

// The message dialogs' icons: a disc (a triangle for warnings) in the message's colour
// with its sign cut out in the window's colour.
void dialogIcon(QPainter &p, const QSizeF &s, DialogIcon kind)
{
    // All shapes below are on a 32 grid. The pen is cleared once here; roundRect, stroke and
    // fillRounded restore the painter, so the drawEllipse calls after them still draw without an
    // outline.
    p.scale(s.width() / 32.0, s.height() / 32.0);
    const QPointF c(16, 16);
    p.setPen(Qt::NoPen);
    switch (kind) {
    case DialogIcon::Warning:
        // Warnings get a rounded triangle instead of a disc, with an exclamation mark cut in the
        // window colour.
        fillRounded(p, triangle({16, 3}, {30, 28}, {2, 28}), P::amber, 3);
        roundRect(p, QRectF(14.4, 10.5, 3.2, 10.5), 1.6, P::window);
        p.setBrush(P::window);
        p.drawEllipse(QPointF(16, 24.2), 1.8, 1.8);
        return;
    case DialogIcon::Critical: {
        p.setBrush(P::red);
        p.drawEllipse(c, 14, 14);
        QPainterPath cross;
        cross.moveTo(10.5, 10.5);
        cross.lineTo(21.5, 21.5);
        cross.moveTo(21.5, 10.5);
        cross.lineTo(10.5, 21.5);
        stroke(p, cross, P::window, 3.2);
        return;
    }
    case DialogIcon::Information:
        p.setBrush(P::green);
        p.drawEllipse(c, 14, 14);
        p.setBrush(P::window);
        p.drawEllipse(QPointF(16, 9.6), 2, 2);
        roundRect(p, QRectF(14.3, 13.5, 3.4, 11), 1.7, P::window);
        return;
    case DialogIcon::Question: {
        p.setBrush(P::green);
        p.drawEllipse(c, 14, 14);
        QPainterPath hook;
        hook.moveTo(11.8, 12.4);
        hook.cubicTo(11.8, 6.8, 20.6, 6.6, 20.4, 12.2);
        hook.cubicTo(20.3, 15.4, 16, 15.8, 16, 19.2);
        stroke(p, hook, P::window, 3.2);
        p.setBrush(P::window);
        p.drawEllipse(QPointF(16, 24.2), 1.9, 1.9);
        return;
    }
    }
}

void dialogPill(QPainter &p, const QSizeF &s, State st)
{
    // Opacity per state: full for hovered, 0.6 for pressed, 0.8 for any other; the catalogue
    // registers no disabled pill.
    const double a = st == State::Hovered ? 1.0 : st == State::Pressed ? 0.6 : 0.8;
    const QRectF r(0.5, 0.5, s.width() - 1, s.height() - 1);
    // A radius of half the height gives fully round ends.
    roundRect(p, r, r.height() / 2, alpha(QColor(0x4f, 0xcd, 0x7f), a));
}

// --- editor panels ----------------------------------------------------------------------

void editorBackground(QPainter &p, const QSizeF &s, const Effect &e)
{
    // The fixed coordinates below assume the 400-px panel width; only the height follows the
    // effect.
    const qreal w = s.width(), h = s.height();
    const QRectF all(0, 0, w, h);
    p.fillRect(all, vertical(all, QColor(0x1c, 0x1c, 0x21), QColor(0x15, 0x15, 0x18)));
    // Header with an accent hairline along its top.
    const QRectF header(0, 0, w, 58);
    p.fillRect(header, vertical(header, QColor(0x22, 0x22, 0x28), QColor(0x1d, 0x1d, 0x22)));
    p.fillRect(QRectF(0, 57, w, 1), P::edge);
    QLinearGradient hair(QPointF(0, 0), QPointF(w, 0));
    // The hairline fades from transparent at both ends to the full lit accent at the centre.
    hair.setColorAt(0, alpha(lit(e.accent), 0));
    hair.setColorAt(0.5, lit(e.accent));
    hair.setColorAt(1, alpha(lit(e.accent), 0));
    p.fillRect(QRectF(0, 0, w, 2), hair);
    // A soft glow of the accent behind the strength knob.
    QRadialGradient glow(QPointF(200, 134), 110);
    glow.setColorAt(0, alpha(e.accent, 0.16));
    glow.setColorAt(1, alpha(e.accent, 0));
    // The gradient is transparent beyond radius 110, so the glow's shape comes from the gradient
    // and the rectangle only bounds the painted area.
    p.fillRect(QRectF(60, 40, 280, 200), glow);
    // Wells behind the output slider and the level meter.
    const QPen edge(P::edge, 1);
    // Both wells are 318 tall from y 64, so they end at 382, above the band-knob well at 398.
    roundRect(p, QRectF(14, 64, 92, 318), 8, alpha(Qt::black, 0.18), edge);
    roundRect(p, QRectF(304, 64, 82, 318), 8, alpha(Qt::black, 0.18), edge);
    // The band-knob well reaches y 526, so it is drawn only for effects with small knobs, all of
    // which are 536 tall.
    if (e.smallKnobs) {
        roundRect(p, QRectF(14, 398, w - 28, 128), 8, alpha(Qt::black, 0.18), edge);
        // Dividers between the three band knobs.
        p.fillRect(QRectF(138, 414, 1, 96), P::edge);
        p.fillRect(QRectF(261, 414, 1, 96), P::edge);
    }
}

void tipsOverlay(QPainter &p, const QSizeF &s, const Effect &e)
{
    const qreal w = s.width(), h = s.height();
    // A near-opaque dark veil (alpha 236) covers the whole panel before the card is drawn.
    p.fillRect(QRectF(0, 0, w, h), QColor(10, 10, 12, 236));
    const QRectF card(24, 48, w - 48, h - 96);
    roundRect(p, card, 12, QColor(0x1d, 0x1d, 0x22), QPen(alpha(lit(e.accent), 0.55), 1));
    // y is a running cursor: the label sits at the card top + 22, the title 22 lower and the blurb
    // 40 below that, then each paragraph moves it by its measured height plus a gap.
    qreal y = card.top() + 22;
    text(p, QRectF(card.left() + 24, y, card.width() - 48, 18), Qt::AlignLeft | Qt::AlignVCenter,
         QStringLiteral("TIPS"), font(kMont, 11, QFont::DemiBold, 130), Palette::label);
    y += 22;
    text(p, QRectF(card.left() + 24, y, card.width() - 48, 28), Qt::AlignLeft | Qt::AlignVCenter,
         e.title, font(kMont, 22, QFont::DemiBold), lit(e.accent));
    y += 40;
    const QFont body = font(kMont, 13);
    const QFont small = font(kMont, 12);
    QFontMetricsF fmBody(body), fmSmall(small);
    const QRectF blurb(card.left() + 24, y, card.width() - 48, 200);
    // The blurb is measured with the same font, width and wrapping it is drawn with, so the tips
    // start just below its last line; the 200-px height only bounds the layout.
    const QRectF used = fmBody.boundingRect(blurb, Qt::TextWordWrap, e.blurb);
    text(p, blurb, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, e.blurb, body,
         QColor(0xe6, 0xe6, 0xe6));
    y += used.height() + 18;
    for (const QString &tip : e.tips) {
        const QRectF area(card.left() + 42, y, card.width() - 66, 200);
        const QRectF r = fmSmall.boundingRect(area, Qt::TextWordWrap, tip);
        p.setPen(Qt::NoPen);
        p.setBrush(lit(e.accent));
        // The bullet is centred 62% of the ascent below the paragraph's top, beside its first
        // line; the text is indented 18 px beyond the card's 24-px margin.
        p.drawEllipse(QPointF(card.left() + 29, y + fmSmall.ascent() * 0.62), 3, 3);
        text(p, area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, tip, small,
             QColor(0xbd, 0xbd, 0xc2));
        // Each tip is followed by a 12-px gap.
        y += r.height() + 12;
    }
    // The closing hint is anchored to the card's bottom, not to the cursor.
    text(p, QRectF(card.left(), card.bottom() - 40, card.width(), 24), Qt::AlignCenter,
         QStringLiteral("Click anywhere to close"), font(kMont, 11), QColor(0x80, 0x80, 0x86));
}

void disabledCover(QPainter &p, const QSizeF &s)
{
    const qreal w = s.width(), h = s.height();
    // A translucent veil (alpha 200) dims the whole editor.
    p.fillRect(QRectF(0, 0, w, h), QColor(16, 16, 18, 200));
    // The padlock and its line sit on an opaque card: every editor has controls where
    // they go, which must not show through them. In the editors' shared form the card
    // bridges the middle column, from below the strength knob's ring to above the
    // waveform, so that it covers the strength label and field, the noise editor's Sample
    // button and the echo editor's check boxes whole and cuts no control.
    const QRectF card(95.5, 190.5, 209, 101);
    // The card is centred on a 400-px panel: 95.5 + 209 / 2 = 200. Source writes the card's colour
    // in place of the veil instead of blending over it; SourceOver is set again before the
    // outline, padlock and text so that they blend.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    roundRect(p, card, 6, QColor(0x1d, 0x1d, 0x22));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    roundRect(p, card, 6, Qt::NoBrush, QPen(P::edge, 1));
    // A padlock.
    const QPointF c(w / 2, card.top() + 36);
    // The padlock's body is 24 × 19, placed just below the point c, 36 px into the card and on the
    // panel's centre line.
    roundRect(p, QRectF(c.x() - 12, c.y() - 2, 24, 19), 3, QColor(0x8a, 0x8a, 0x90));
    QPainterPath shackle;
    shackle.moveTo(c.x() - 7.5, c.y() - 2);
    shackle.lineTo(c.x() - 7.5, c.y() - 8);
    // The shackle goes up the left side, sweeps a half circle of radius 7.5 clockwise (−180) over
    // the top, then comes down the right side to the body.
    shackle.arcTo(QRectF(c.x() - 7.5, c.y() - 15.5, 15, 15), 180, -180);
    shackle.lineTo(c.x() + 7.5, c.y() - 2);
    stroke(p, shackle, QColor(0x8a, 0x8a, 0x90), 2.6);
    text(p, QRectF(card.left(), c.y() + 26, card.width(), 22), Qt::AlignCenter,
         QStringLiteral("Not available while saving"), font(kMont, 14, QFont::Medium), QColor(0xb4, 0xb4, 0xba));
}

void warningStrip(QPainter &p, const QSizeF &s, const QString &message)
{
    const qreal w = s.width(), h = s.height();
    p.fillRect(QRectF(0, 0, w, h), QColor(0x2a, 0x21, 0x0c, 245));
    p.fillRect(QRectF(0, 0, w, 1), alpha(P::amber, 0.8));
    p.save();
    // The icon sits 14 px from the left and is centred vertically; restore drops both this
    // translation and the scale that alertIcon sets, so the text is laid out in strip coordinates.
    p.translate(14, (h - 20) / 2);
    alertIcon(p, QSizeF(20, 20));
    p.restore();
    // The text starts at x 44, 10 px past the icon's right edge, and wraps if the message is too
    // long for one line.
    text(p, QRectF(44, 0, w - 56, h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
         message, font(kMont, 12, QFont::Medium), mix(P::amber, Qt::white, 0.35));
}

void display(QPainter &p, const QSizeF &s, const QColor &accent)
{
    const QRectF r(0, 0, s.width(), s.height());
    // Taller displays get rounder corners: 5 for the 28-px display, 3.5 for the 18-px small one.
    const qreal radius = s.height() > 20 ? 5 : 3.5;
    roundRect(p, r, radius, P::well, QPen(QColor(0x2c, 0x2c, 0x33), 1));
    // An inner shadow along the top edge makes the field read as sunken.
    QLinearGradient shade(r.topLeft(), QPointF(0, 6));
    // The shadow covers only the top 6 px; below that the gradient pads with its transparent end
    // colour.
    shade.setColorAt(0, QColor(0, 0, 0, 110));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    roundRect(p, r.adjusted(1, 1, -1, -1), radius - 1, shade);
    // A 1-px accent underline, 1.5 px above the bottom, stopping short of the rounded corners by
    // the radius on each side.
    p.fillRect(QRectF(radius, r.bottom() - 1.5, r.width() - 2 * radius, 1), alpha(accent, 0.35));
}

void waveformWell(QPainter &p, const QSizeF &s)
{
    const QRectF r(0, 0, s.width(), s.height());
    roundRect(p, r, 6, QColor(0x0e, 0x0e, 0x11), QPen(QColor(0x2a, 0x2a, 0x31), 1));
    p.setPen(QPen(QColor(0x1a, 0x1a, 0x1f), 1));
    for (int k = 1; k < 4; ++k) {
        if (k == 2)
            continue; // the widget draws its own centre band
        // Lines at a quarter and three quarters of the height, 6 px in from the sides.
        const qreal y = r.height() * k / 4.0;
        p.drawLine(QPointF(6, y), QPointF(r.width() - 6, y));
    }
}

// The large strength knob: 128 x 168, ring centred at (64, 84) with radius 64.
const QPointF kLargeCentre(64, 84);

// Segment edges that the knob's quantised pie can take (start 240, span 300, 24 steps):
// negative angles at multiples of e, positive ones at multiples of e plus 2.5, and the
// start angle itself; each segment lies between two edges, so every edge falls in a gap.
QList<QPair<qreal, qreal>> largeSegments()
{
    // e ≈ 12.60, which gives five negative edges from about −63.0 to −12.6, nineteen from 2.5 to
    // about 229.4 (k 0 to 18, since k 19 gives 242.0), and 240: 25 edges and 24 segments.
    const qreal start = 240, span = 300, e = (span + 2.5) / 24;
    QList<qreal> edges;
    for (int k = -5; k <= -1; ++k)
        edges.append(k * e);
    for (int k = 0; k * e + 2.5 < start; ++k)
        edges.append(k * e + 2.5);
    edges.append(start);
    QList<QPair<qreal, qreal>> segments;
    for (int i = 0; i + 1 < edges.size(); ++i)
        segments.append({edges[i] + 1.6, edges[i + 1] - 1.6});
    return segments;
}

void largeIndicator(QPainter &p, const QColor *accent)
{
    p.setPen(Qt::NoPen);
    for (const auto &seg : largeSegments()) {
        // A ring between radii 51 and 60 around the knob centre.
        const QPainterPath path = ringSector(kLargeCentre, 51, 60, seg.first, seg.second);
        // A null accent draws the unlit indicator in the dim colour.
        if (!accent) {
            p.setBrush(P::dim);
            p.drawPath(path);
            continue;
        }
        QRadialGradient g(kLargeCentre, 62);
        // The gradient's radius is 62, so the stop at 51/62 puts the darker tone at the ring's
        // inner edge and the lighter, brightened tone at its outer edge.
        g.setColorAt(51.0 / 62, mix(*accent, Qt::black, 0.15));
        g.setColorAt(1, mix(lit(*accent), Qt::white, 0.25));
        p.setBrush(g);
        p.drawPath(path);
    }
    if (accent) {
        // Light spilling inwards from the lit segments.
        QRadialGradient halo(kLargeCentre, 58);
        // The halo band, from radius 44 to 51, spans −63 to 240 degrees, the whole range of the
        // segments; its gradient peaks at radius 50, just inside the ring.
        halo.setColorAt(44.0 / 58, alpha(*accent, 0));
        halo.setColorAt(50.0 / 58, alpha(*accent, 0.35));
        halo.setColorAt(1, alpha(*accent, 0));
        p.setBrush(halo);
        QPainterPath band = ringSector(kLargeCentre, 44, 51, -63, 240);
        p.drawPath(band);
    }
}

void knobCap(QPainter &p, const QPointF &c, qreal r)
{
    p.setPen(Qt::NoPen);
    // Drop shadow: a disc 1.18 times the cap's size, moved down by 12% of r, solid out to 80% of
    // its radius and fading at the rim.
    QRadialGradient shadow(c + QPointF(0, r * 0.12), r * 1.18);
    shadow.setColorAt(0.8, QColor(0, 0, 0, 150));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    p.setBrush(shadow);
    p.drawEllipse(c + QPointF(0, r * 0.12), r * 1.18, r * 1.18);
    const QRectF body(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // The body is lit from the top; the inner face, at 84% of r, has its gradient reversed, darker
    // at the top, which leaves a bevelled rim between the two.
    p.setBrush(vertical(body, QColor(0x55, 0x55, 0x5d), QColor(0x1e, 0x1e, 0x23)));
    p.drawEllipse(body);
    const qreal f = r * 0.84;
    const QRectF face(c.x() - f, c.y() - f, 2 * f, 2 * f);
    p.setBrush(vertical(face, QColor(0x2a, 0x2a, 0x30), QColor(0x37, 0x37, 0x3e)));
    p.drawEllipse(face);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 22), 1));
    // A faint 1-px highlight just inside the face's edge.
    p.drawEllipse(face.adjusted(0.5, 0.5, -0.5, -0.5));
}

void knobMark(QPainter &p, const QPointF &c, qreal r0, qreal r1, qreal angle, qreal width)
{
    QPainterPath line;
    line.moveTo(polar(c, r0, angle));
    line.lineTo(polar(c, r1, angle));
    // A faint stroke 2.5 wider lies under the line as a glow. The line runs from r0 to r1 along
    // the angle; 240 points down and to the left.
    stroke(p, line, QColor(255, 255, 255, 40), width + 2.5);
    stroke(p, line, QColor(0xf2, 0xf2, 0xf2), width);
}

// The small band knobs: 72 x 72, ring centred at (36, 36), arc from 225 over 270 degrees.
const QPointF kSmallCentre(36, 36);

void smallIndicator(QPainter &p, const QColor *accent)
{
    // A ring from radius 29.5 to 34, between the Qt angles −45 and 225.
    const QPainterPath ring = ringSector(kSmallCentre, 29.5, 34, -45, 225);
    p.setPen(Qt::NoPen);
    if (!accent) {
        p.setBrush(P::dim);
    } else {
        QRadialGradient g(kSmallCentre, 34);
        // Darker at the inner edge (29.5/34) and lighter at the outer, as on the large indicator.
        g.setColorAt(29.5 / 34, mix(*accent, Qt::black, 0.1));
        g.setColorAt(1, mix(lit(*accent), Qt::white, 0.2));
        p.setBrush(g);
    }
    p.drawPath(ring);
}

// The editor's vertical output slider: groove 8 x 234, handle 32 x 34.
void sliderGroove(QPainter &p, const QSizeF &s, const QColor *accent)
{
    // A 5-px track centred in the 8-px groove image.
    const QRectF track(s.width() / 2 - 2.5, 0, 5, s.height());
    // An empty groove is a dark well with a border; a filled one is a gradient from the brightened
    // accent at the top down to the accent, without border.
    if (!accent) {
        roundRect(p, track, 2.5, P::well, QPen(QColor(0x2c, 0x2c, 0x33), 1));
        return;
    }
    roundRect(p, track, 2.5, vertical(track, mix(lit(*accent), Qt::white, 0.15), *accent));
}

void sliderHandle(QPainter &p, const QSizeF &s, const QColor *accent)
{
    const qreal w = s.width(), h = s.height();
    // The body is 14 px tall and centred: at 32 × 34 it is (3, 10, 26, 14).
    const QRectF body(3, h / 2 - 7, w - 6, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 100));
    // Shadow 1.5 px lower and 1 px larger than the body on every side.
    p.drawRoundedRect(body.translated(0, 1.5).adjusted(-1, -1, 1, 1), 5, 5);
    roundRect(p, body, 4, vertical(body, QColor(0x5c, 0x5c, 0x64), QColor(0x32, 0x32, 0x38)),
              QPen(QColor(0x18, 0x18, 0x1b), 1));
    // Off handles (null accent) get a light grey centre line and no glow.
    const QColor line = accent ? mix(lit(*accent), Qt::white, 0.2) : QColor(0xd8, 0xd8, 0xdc);
    roundRect(p, QRectF(body.left() + 4, h / 2 - 1, body.width() - 8, 2), 1, line);
    if (accent) {
        // The glow's ellipse fills the image, with half the width and half the height as radii,
        // fading from 35% accent at the centre.
        QRadialGradient glow(QPointF(w / 2, h / 2), w / 2);
        glow.setColorAt(0, alpha(*accent, 0.35));
        glow.setColorAt(1, alpha(*accent, 0));
        p.setBrush(glow);
        p.drawEllipse(QPointF(w / 2, h / 2), w / 2, h / 2);
    }
}

// The editor's on/off switch, 66 x 24.
enum class Toggle { Off, OffRed, OffDisabled, On, OnDisabled };

void toggle(QPainter &p, const QSizeF &s, Toggle t, const QColor &accent)
{
    const qreal w = s.width(), h = s.height();
    const QRectF r(0.5, 0.5, w - 1, h - 1);
    // The five states come down to two flags; OffRed is handled on its own and counts as neither
    // on nor disabled.
    const bool on = t == Toggle::On || t == Toggle::OnDisabled;
    const bool disabled = t == Toggle::OffDisabled || t == Toggle::OnDisabled;
    QColor track, border, knob, label;
    if (on) {
        // A disabled on switch keeps the accent's hue but moves 60% toward a dark grey.
        const QColor a = disabled ? mix(accent, QColor(0x30, 0x30, 0x34), 0.6) : accent;
        track = mix(a, Qt::black, 0.15);
        border = mix(a, Qt::white, disabled ? 0.05 : 0.2);
        knob = disabled ? QColor(0x8c, 0x8c, 0x90) : Qt::white;
        label = disabled ? QColor(0x9a, 0x9a, 0x9e) : Qt::white;
    } else if (t == Toggle::OffRed) {
        track = QColor(0x2c, 0x1c, 0x1e);
        border = P::red;
        knob = P::red;
        label = mix(P::red, Qt::white, 0.25);
    } else if (disabled) {
        track = QColor(0x1e, 0x1e, 0x22);
        border = QColor(0x2c, 0x2c, 0x31);
        knob = QColor(0x3c, 0x3c, 0x41);
        label = QColor(0x4c, 0x4c, 0x52);
    } else {
        track = QColor(0x26, 0x26, 0x2b);
        border = QColor(0x3e, 0x3e, 0x46);
        knob = QColor(0x8e, 0x8e, 0x94);
        label = QColor(0x8e, 0x8e, 0x94);
    }
    roundRect(p, r, r.height() / 2, track, QPen(border, 1));
    // The knob's radius is 4 px less than half the height, 8 at 24 px; on, it sits at the right
    // end (centre 54, 12 at 66 × 24), off at the left (12, 12).
    const qreal kr = h / 2 - 4;
    const QPointF kc(on ? w - h / 2 : h / 2, h / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 80));
    p.drawEllipse(kc + QPointF(0, 1), kr, kr);
    p.setBrush(knob);
    p.drawEllipse(kc, kr, kr);
    // The label takes the side the knob leaves free: at 66 × 24 the on label spans x 6 to 44 and
    // the off label x 22 to 60.
    const QRectF labelRect = on ? QRectF(6, 0, w - h - 4, h) : QRectF(h - 2, 0, w - h - 4, h);
    text(p, labelRect, Qt::AlignCenter, on ? QStringLiteral("ON") : QStringLiteral("OFF"),
         font(kMont, 10, QFont::Bold, 110), label);
}

// The noise-sample button, 178 x 34.
enum class Sample { HoverOff, Off, OffRed, HoverOn, On, PressedOff };

void sampleButton(QPainter &p, const QSizeF &s, Sample kind)
{
    // The same orange as the denoise entry's accent in effects().
    const QColor orange(240, 110, 26);
    const qreal w = s.width(), h = s.height();
    // Inset by 0.75 so that the 1.5-px border stays inside the image.
    const QRectF r(0.75, 0.75, w - 1.5, h - 1.5);
    QBrush fill;
    QColor border, label;
    // One caption in every state, so that the fade between two images blends cleanly; the
    // fill and the dot tell sampling (filled) from idle (ring).
    const QString caption = QStringLiteral("SAMPLE NOISE");
    switch (kind) {
    case Sample::Off:
        fill = QColor(0x20, 0x20, 0x24);
        border = mix(orange, Qt::black, 0.1);
        label = orange;
        break;
    case Sample::HoverOff:
        fill = QColor(0x2c, 0x24, 0x1e);
        border = mix(orange, Qt::white, 0.2);
        label = Qt::white;
        break;
    case Sample::OffRed:
        fill = QColor(0x2e, 0x1b, 0x1d);
        border = P::red;
        label = mix(P::red, Qt::white, 0.3);
        break;
    case Sample::PressedOff:
        fill = QColor(0x17, 0x13, 0x10);
        border = mix(orange, Qt::black, 0.35);
        label = mix(orange, Qt::black, 0.3);
        break;
    case Sample::On:
    case Sample::HoverOn: {
        // HoverOn only lightens the face; both on states share the gradient from 10% lighter at
        // the top to 15% darker at the bottom.
        const QColor face = kind == Sample::HoverOn ? mix(orange, Qt::white, 0.15) : orange;
        fill = vertical(r, mix(face, Qt::white, 0.1), mix(face, Qt::black, 0.15));
        border = mix(face, Qt::white, 0.25);
        label = Qt::white;
        break;
    }
    }
    roundRect(p, r, r.height() / 2, fill, QPen(border, 1.5));
    const bool on = kind == Sample::On || kind == Sample::HoverOn;
    // A recording dot before the caption.
    const QFont f = font(kMont, 12, QFont::DemiBold, 110);
    const qreal tw = QFontMetricsF(f).horizontalAdvance(caption);
    // The dot and the caption are centred as one group: the dot takes 8 px, plus a 6-px gap, 14 in
    // all, before the caption's measured width.
    const qreal x = (w - tw - 14) / 2;
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // Sampling shows a solid white dot; the idle states show a ring in the label colour.
        p.drawEllipse(QPointF(x + 4, h / 2), 4, 4);
    } else {
        p.setPen(QPen(label, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(x + 4, h / 2), 3.4, 3.4);
    }
    text(p, QRectF(x + 14, 0, tw + 2, h), Qt::AlignLeft | Qt::AlignVCenter, caption, f, label);
}

// The editors' preset and info buttons, 48 x 24, drawn as one segmented strip.
void presetButton(QPainter &p, const QSizeF &s, const QString &kind, bool pressed)
{
    const qreal w = s.width(), h = s.height();
    const QRectF r(0.5, 0.5, w - 1, h - 1);
    // Pressed gets a flat dark fill and a darker border; unpressed gets a soft vertical gradient.
    roundRect(p, r, 5,
              pressed ? QBrush(QColor(0x17, 0x17, 0x1a))
                      : QBrush(vertical(r, QColor(0x2c, 0x2c, 0x32), QColor(0x23, 0x23, 0x28))),
              QPen(pressed ? QColor(0x2a, 0x2a, 0x30) : QColor(0x3a, 0x3a, 0x42), 1));
    const QColor c = pressed ? Qt::white : QColor(0xb8, 0xb8, 0xbe);
    // Glyphs are on a 16 grid centred in the button: at 48 × 24 the origin moves to (16, 4).
    p.translate(w / 2 - 8, h / 2 - 8);
    QPainterPath g;
    // save is an arrow down into a tray, load the same arrow pointing up, reset a circular arrow,
    // and any other kind an info sign.
    if (kind == QLatin1String("save")) {
        g.moveTo(8, 1.5);
        g.lineTo(8, 10);
        g.moveTo(4.5, 6.5);
        g.lineTo(8, 10);
        g.lineTo(11.5, 6.5);
        g.moveTo(2, 11);
        g.lineTo(2, 14);
        g.lineTo(14, 14);
        g.lineTo(14, 11);
        stroke(p, g, c, 1.5);
    } else if (kind == QLatin1String("load")) {
        g.moveTo(8, 10);
        g.lineTo(8, 1.5);
        g.moveTo(4.5, 5);
        g.lineTo(8, 1.5);
        g.lineTo(11.5, 5);
        g.moveTo(2, 11);
        g.lineTo(2, 14);
        g.lineTo(14, 14);
        g.lineTo(14, 11);
        stroke(p, g, c, 1.5);
    } else if (kind == QLatin1String("reset")) {
        g.arcMoveTo(QRectF(2, 2, 12, 12), 110);
        // The arc runs from 110 over 290 degrees to 40, leaving a 70-degree gap at the top right;
        // the arrowhead sits near the arc's start, at about (6, 2.4).
        g.arcTo(QRectF(2, 2, 12, 12), 110, 290);
        stroke(p, g, c, 1.5);
        fillRounded(p, triangle({2.2, 1.8}, {7.2, 3.2}, {3.4, 6.8}), c, 0.8);
    } else {
        g.addEllipse(QPointF(8, 8), 6.5, 6.5);
        stroke(p, g, c, 1.4);
        roundRect(p, QRectF(7.25, 6.8, 1.5, 5), 0.75, c);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(8, 4.7), 1, 1);
    }
}

// The editors' level bar, 10 x 208: segments from green through yellow to red.
void levelBar(QPainter &p, const QSizeF &s, bool on)
{
    const qreal w = s.width(), h = s.height();
    const int segments = 52; // 4 px pitch at 1x
    const qreal pitch = h / segments;
    for (int i = 0; i < segments; ++i) {
        // Segment 0 is at the bottom, and y counts up from the bottom edge.
        const qreal y = h - (i + 1) * pitch;
        const qreal f = double(i) / segments;
        QColor c = P::dim;
        if (on)
            c = f < 0.7 ? P::green : f < 0.87 ? P::amber : P::red;
        // Each segment is inset 1 px at the sides and leaves 1 px to its neighbour: 3 px of every
        // 4 at 1x.
        roundRect(p, QRectF(1, y + 0.5, w - 2, pitch - 1), 0.8, c);
    }
}

} // namespace

std::vector<SkinImage> skinCatalog()
{
    std::vector<SkinImage> all;
    // Each image is a path, a logical size in 1x pixels, its painter and the flat shape the test
    // skin draws; most images use the Full rectangle.
    auto add = [&all](const QString &path, QSize size, Draw draw,
                      SkinImage::TestShape shape = SkinImage::TestShape::Full) {
        all.push_back({path, size, std::move(draw), shape});
    };

    // --- main window
    const QList<QPair<QString, QColor>> leds = {{QStringLiteral("black"), P::dim},
                                                {QStringLiteral("green"), P::green},
                                                {QStringLiteral("yellow"), P::amber},
                                                {QStringLiteral("red"), P::red},
                                                {QStringLiteral("disabled"), QColor(0x3a, 0x3a, 0x3f)}};
    for (const auto &l : leds) {
        const QColor c = l.second;
        // The unlit LEDs (black, disabled) are flat; the others get the glow gradient.
        const bool glow = l.first != QLatin1String("black") && l.first != QLatin1String("disabled");
        add(QStringLiteral("main/led-%1.png").arg(l.first), QSize(10, 4),
            [c, glow](QPainter &p, const QSizeF &s) { led(p, s, c, glow); });
    }
    add(QStringLiteral("main/playhead.png"), QSize(23, 23),
        [](QPainter &p, const QSizeF &s) { playhead(p, s, true); });
    add(QStringLiteral("main/playhead-disabled.png"), QSize(23, 23),
        [](QPainter &p, const QSizeF &s) { playhead(p, s, false); });
    // Free functions with the Draw signature are passed as they are, with no lambda.
    add(QStringLiteral("main/slider+scale.png"), QSize(20, 556), gainGroove);
    add(QStringLiteral("main/knob-enabled.png"), QSize(40, 56),
        [](QPainter &p, const QSizeF &s) { faderCap(p, s, State::Enabled); });
    add(QStringLiteral("main/knob-hovered.png"), QSize(40, 56),
        [](QPainter &p, const QSizeF &s) { faderCap(p, s, State::Hovered); });
    add(QStringLiteral("main/knob-disabled.png"), QSize(40, 56),
        [](QPainter &p, const QSizeF &s) { faderCap(p, s, State::Disabled); });
    // The same mark is also drawn at 30 × 27 for the editors; productMark fits it to either size.
    add(QStringLiteral("main/logo.png"), QSize(36, 32), productMark);
    add(QStringLiteral("main/tavik.png"), QSize(77, 72), makerMark);
    add(QStringLiteral("main/files-enabled.png"), QSize(208, 106),
        [](QPainter &p, const QSizeF &s) { dropFiles(p, s, false); });
    // The hover image is larger than the enabled one, and dropFiles scales its 208 × 106 design to
    // each.
    add(QStringLiteral("main/files-hover.png"), QSize(233, 122),
        [](QPainter &p, const QSizeF &s) { dropFiles(p, s, true); });
    add(QStringLiteral("main/bottom.png"), QSize(40, 72), bottomTile);
    add(QStringLiteral("main/alert.png"), QSize(24, 24), alertIcon);
    // Only the enabled state of the two zoom icons is generated.
    for (const QString &kind : {QStringLiteral("zoom-in"), QStringLiteral("zoom-out")})
        add(QStringLiteral("main/%1.png").arg(kind), QSize(24, 24),
            [kind](QPainter &p, const QSizeF &s) { toolbarIcon(p, s, kind, State::Enabled); });

    const State three[] = {State::Enabled, State::Hovered, State::Pressed};
    const State four[] = {State::Enabled, State::Hovered, State::Pressed, State::Disabled};
    // Title-bar buttons have no disabled state; zoom gets windowButton's rounded square.
    for (const QString &kind : {QStringLiteral("close"), QStringLiteral("minimise"),
                               QStringLiteral("zoom")})
        for (State st : three)
            add(QStringLiteral("main/%1-%2.png").arg(kind, stateName(st)), QSize(12, 12),
                [kind, st](QPainter &p, const QSizeF &s) { windowButton(p, s, kind, st); });
    for (const QString &kind : {QStringLiteral("import"), QStringLiteral("save"),
                               QStringLiteral("info"), QStringLiteral("turnoff"),
                               QStringLiteral("maximise")})
        for (State st : four)
            add(QStringLiteral("main/%1-%2.png").arg(kind, stateName(st)), QSize(24, 24),
                [kind, st](QPainter &p, const QSizeF &s) { toolbarIcon(p, s, kind, st); });
    for (const QString &kind : {QStringLiteral("rewind-left"), QStringLiteral("previous"),
                               QStringLiteral("next"), QStringLiteral("rewind-right")})
        for (State st : four)
            add(QStringLiteral("main/%1-%2.png").arg(kind, stateName(st)), QSize(32, 32),
                [kind, st](QPainter &p, const QSizeF &s) { transportButton(p, s, kind, st); });
    for (State st : four)
        add(QStringLiteral("main/play-%1.png").arg(stateName(st)), QSize(48, 48),
            [st](QPainter &p, const QSizeF &s) { playButton(p, s, false, st); });
    // Pause has no disabled image, unlike play.
    for (State st : three)
        add(QStringLiteral("main/pause-%1.png").arg(stateName(st)), QSize(48, 48),
            [st](QPainter &p, const QSizeF &s) { playButton(p, s, true, st); });
    for (State st : four)
        add(QStringLiteral("main/Oval-%1.png").arg(stateName(st)), QSize(16, 16),
            [st](QPainter &p, const QSizeF &s) { zoomHandle(p, s, st); });

    // Effect rows: horizontal slider of 240 px with a 22 px handle.
    const QSize rowGrooveSize(218, 40), rowHandleSize(22, 22);
    // The groove image is the slider's 240 px less the 22-px handle, 218 px; images shared by
    // every row in the disabled state go to main/disabled.
    add(QStringLiteral("main/disabled/slider+scale-empty.png"), rowGrooveSize,
        [](QPainter &p, const QSizeF &s) { rowGroove(p, s, QColor(0x45, 0x45, 0x4b), false); });
    // rowHandle ignores the accent for disabled handles, as toggle does for off states, so
    // Qt::gray only fills the parameter.
    add(QStringLiteral("main/disabled/knob-disabled.png"), rowHandleSize,
        [](QPainter &p, const QSizeF &s) { rowHandle(p, s, Qt::gray, State::Disabled); });
    add(QStringLiteral("main/disabled/toggle-off-disabled.png"), QSize(66, 24),
        [](QPainter &p, const QSizeF &s) { toggle(p, s, Toggle::OffDisabled, Qt::gray); });
    // Each row skin gets a filled groove and an enabled and a hovered handle in its accent; the
    // groove is given lit(accent), while rowHandle brightens the accent itself.
    for (const auto &skin : rowSkins()) {
        const QColor a = skin.second;
        add(QStringLiteral("main/%1/slider+scale-filled.png").arg(skin.first), rowGrooveSize,
            [a](QPainter &p, const QSizeF &s) { rowGroove(p, s, lit(a), true); });
        add(QStringLiteral("main/%1/knob-enabled.png").arg(skin.first), rowHandleSize,
            [a](QPainter &p, const QSizeF &s) { rowHandle(p, s, a, State::Enabled); });
        add(QStringLiteral("main/%1/knob-hovered.png").arg(skin.first), rowHandleSize,
            [a](QPainter &p, const QSizeF &s) { rowHandle(p, s, a, State::Hovered); });
    }

    // --- dialogs and export
    const QList<QPair<QString, DialogIcon>> dialogIcons = {{QStringLiteral("critical"), DialogIcon::Critical},
                                                           {QStringLiteral("warning"), DialogIcon::Warning},
                                                           {QStringLiteral("information"), DialogIcon::Information},
                                                           {QStringLiteral("question"), DialogIcon::Question}};
    for (const auto &icon : dialogIcons) {
        const DialogIcon kind = icon.second;
        add(QStringLiteral("dialogbuttons/icon-%1.png").arg(icon.first), QSize(32, 32),
            [kind](QPainter &p, const QSizeF &s) { dialogIcon(p, s, kind); });
    }
    // These files use the hover spelling, as in info-close-hover.png.
    for (State st : three)
        add(QStringLiteral("dialogbuttons/info-close-%1.png").arg(stateName(st, true)),
            QSize(100, 34), [st](QPainter &p, const QSizeF &s) { dialogPill(p, s, st); });
    // The export close button reuses the toolbar's circled cross in three states.
    for (State st : three)
        add(QStringLiteral("export/close-%1.png").arg(stateName(st)), QSize(24, 24),
            [st](QPainter &p, const QSizeF &s) {
                toolbarIcon(p, s, QStringLiteral("cancel"), st);
            });

    // --- images shared by all editors
    const QString d = QStringLiteral("plugins/denoise/");
    // Images shared by all editors are written to the denoise folder, d; the six sample-button
    // states come first.
    const QList<QPair<QString, Sample>> samples = {
        {QStringLiteral("hover-off"), Sample::HoverOff}, {QStringLiteral("off"), Sample::Off},
        {QStringLiteral("off-red"), Sample::OffRed},     {QStringLiteral("hover-on"), Sample::HoverOn},
        {QStringLiteral("on"), Sample::On},              {QStringLiteral("pressed-off"), Sample::PressedOff}};
    for (const auto &sm : samples) {
        const Sample k = sm.second;
        add(d + QStringLiteral("sample-button-%1.png").arg(sm.first), QSize(178, 34),
            [k](QPainter &p, const QSizeF &s) { sampleButton(p, s, k); });
    }
    // Painters that ignore the size draw at fixed coordinates, so these canvases must stay 128 ×
    // 168 and 72 × 72 to match kLargeCentre and kSmallCentre.
    add(d + QStringLiteral("largeknob-indicator-off.png"), QSize(128, 168),
        [](QPainter &p, const QSizeF &) { largeIndicator(p, nullptr); });
    // The test skin draws a needle for the marks, a disc for the caps and two halves for the lit
    // level bar instead of a full rectangle.
    add(d + QStringLiteral("largeknob-mark.png"), QSize(128, 168),
        [](QPainter &p, const QSizeF &) { knobMark(p, kLargeCentre, 20, 31, 240, 3.4); },
        SkinImage::TestShape::Needle);
    add(d + QStringLiteral("smallknob.png"), QSize(72, 72),
        [](QPainter &p, const QSizeF &) { knobCap(p, kSmallCentre, 23); },
        SkinImage::TestShape::Disc);
    add(d + QStringLiteral("wheel-small-base-empty.png"), QSize(72, 72),
        [](QPainter &p, const QSizeF &) { smallIndicator(p, nullptr); });
    add(d + QStringLiteral("smallknob-mark.png"), QSize(72, 72),
        [](QPainter &p, const QSizeF &) { knobMark(p, kSmallCentre, 9.5, 18, 225, 2.6); },
        SkinImage::TestShape::Needle);
    add(d + QStringLiteral("levelbar_on.png"), QSize(10, 208),
        [](QPainter &p, const QSizeF &s) { levelBar(p, s, true); }, SkinImage::TestShape::Halves);
    add(d + QStringLiteral("levelbar_off.png"), QSize(10, 208),
        [](QPainter &p, const QSizeF &s) { levelBar(p, s, false); });
    add(d + QStringLiteral("logo.png"), QSize(30, 27), productMark);
    for (const QString &kind : {QStringLiteral("save"), QStringLiteral("load"),
                               QStringLiteral("reset"), QStringLiteral("info")}) {
        add(d + kind + QStringLiteral(".png"), QSize(48, 24),
            [kind](QPainter &p, const QSizeF &s) { presetButton(p, s, kind, false); });
        add(d + kind + QStringLiteral("-pressed.png"), QSize(48, 24),
            [kind](QPainter &p, const QSizeF &s) { presetButton(p, s, kind, true); });
    }
    // Off toggles are shared by all editors; the on toggles are made per effect, in its accent.
    add(d + QStringLiteral("toggle-off.png"), QSize(66, 24),
        [](QPainter &p, const QSizeF &s) { toggle(p, s, Toggle::Off, Qt::gray); });
    add(d + QStringLiteral("toggle-off-red.png"), QSize(66, 24),
        [](QPainter &p, const QSizeF &s) { toggle(p, s, Toggle::OffRed, Qt::gray); });
    // These groove and handle sizes are reused for each effect's filled slider.
    const QSize grooveSize(8, 234), handleSize(32, 34);
    add(d + QStringLiteral("slider-empty.png"), grooveSize,
        [](QPainter &p, const QSizeF &s) { sliderGroove(p, s, nullptr); });
    add(d + QStringLiteral("slider-button-off.png"), handleSize,
        [](QPainter &p, const QSizeF &s) { sliderHandle(p, s, nullptr); });

    // --- each editor's own images
    for (const Effect &e : effects()) {
        // The captures copy the Effect or its accent, so each painter keeps its own data after the
        // temporary list returned by effects() is gone.
        const QString f = QStringLiteral("plugins/%1/").arg(e.folder);
        const QColor a = e.accent;
        const QSize panel(400, e.height);
        add(f + QStringLiteral("background.png"), panel,
            [e](QPainter &p, const QSizeF &s) { editorBackground(p, s, e); });
        add(f + QStringLiteral("tips.png"), panel,
            [e](QPainter &p, const QSizeF &s) { tipsOverlay(p, s, e); });
        if (e.cover)
            add(f + QStringLiteral("disabled.png"), panel, disabledCover);
        if (e.warning) {
            const QString msg = e.warningText;
            add(f + QStringLiteral("warning.png"), QSize(400, 44),
                [msg](QPainter &p, const QSizeF &s) { warningStrip(p, s, msg); });
        }
        add(f + QStringLiteral("toggle-on.png"), QSize(66, 24),
            [a](QPainter &p, const QSizeF &s) { toggle(p, s, Toggle::On, a); });
        add(f + QStringLiteral("toggle-on-disabled.png"), QSize(66, 24),
            [a](QPainter &p, const QSizeF &s) { toggle(p, s, Toggle::OnDisabled, a); });
        // &a points at the lambda's own copy of the accent, which is valid on every call.
        add(f + QStringLiteral("slider-filled.png"), grooveSize,
            [a](QPainter &p, const QSizeF &s) { sliderGroove(p, s, &a); });
        add(f + QStringLiteral("slider-button-on.png"), handleSize,
            [a](QPainter &p, const QSizeF &s) { sliderHandle(p, s, &a); });
        add(f + QStringLiteral("largeknob-indicator-on.png"), QSize(128, 168),
            [a](QPainter &p, const QSizeF &) { largeIndicator(p, &a); });
        // Effects without their own large knob get no largeknob.png here.
        if (e.ownLargeKnob)
            add(f + QStringLiteral("largeknob.png"), QSize(128, 168),
                [](QPainter &p, const QSizeF &) { knobCap(p, kLargeCentre, 41); },
                SkinImage::TestShape::Disc);
        if (e.smallKnobs)
            add(f + QStringLiteral("wheel-small-base-filled.png"), QSize(72, 72),
                [a](QPainter &p, const QSizeF &) { smallIndicator(p, &a); });
        // display-small.png needs both displays and smallKnobs.
        if (e.displays) {
            add(f + QStringLiteral("display.png"), QSize(56, 28),
                [a](QPainter &p, const QSizeF &s) { display(p, s, a); });
            if (e.smallKnobs)
                add(f + QStringLiteral("display-small.png"), QSize(40, 18),
                    [a](QPainter &p, const QSizeF &s) { display(p, s, a); });
        }
        add(f + QStringLiteral("waveform.png"), QSize(182, 76), waveformWell);
    }

    // Sorting by path makes the order, and with it the per-image colour index the test skin uses
    // in main, depend only on the paths and not on the order of the add calls above.
    std::sort(all.begin(), all.end(),
              [](const SkinImage &x, const SkinImage &y) { return x.path < y.path; });
    return all;
}
