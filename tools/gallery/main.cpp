// gallery: renders the widget kit in its states, the timeline over generated files, the
// editor panels bound to their units, and mock-ups of the panels still to come and of the
// main window assembled from the skin, to PNG files for review by eye.
//   gallery [OUTDIR]     (default: ./gallery)
// It runs itself once per device pixel ratio (QT_SCALE_FACTOR 1 and 2, offscreen) and
// writes NAME@1x.png and NAME@2x.png.

#include "editors/editorpanels.h"
#include "effects/aubase.h"
#include "effects/unitfactory.h"
#include "engine/audioprocessor.h"
#include "resources/resources.h"
#include "widgets/mainwaveform.h"
#include "widgets/outputgainwidget.h"
#include "widgets/outputlevelwidget.h"
#include "widgets/elidedlabel.h"
#include "widgets/fancybutton.h"
#include "widgets/fancycustombutton.h"
#include "widgets/fancydiscretelevelview.h"
#include "widgets/fancydisplay.h"
#include "widgets/fancyknob.h"
#include "widgets/fancylevelview.h"
#include "widgets/fancyqslider.h"
#include "widgets/fancyscrollbar.h"
#include "widgets/fancyslider.h"
#include "widgets/fancylineedit.h"
#include "widgets/fancywaveform.h"
#include "widgets/fancywaveformgainsteady.h"
#include "widgets/fancysamplebutton.h"
#include "widgets/imagelabel.h"
#include "widgets/lowmidhighvalidator.h"
#include "widgets/messagebox.h"
#include "widgets/outputvalidator.h"
#include "widgets/skinicon.h"
#include "widgets/strengthvalidator.h"
#include "widgets/titlewidget.h"
#include "widgets/toptitlewidget.h"
#include "widgets/widgetdragndrop.h"
#include "widgets/widgetsdivider.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtMath>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Both are set by main before any sheet is made; every saved file name uses them.
QString outDir;
// Device pixel ratio of this run, 1 or 2, read from the environment the parent process set. It
// also sizes the painted mock-ups.
int scale = 1;

void save(QWidget *w, const QString &name)
{
    w->show();
    QApplication::processEvents();
    const QString file = QStringLiteral("%1/%2@%3x.png").arg(outDir, name).arg(scale);
    if (!w->grab().save(file))
        std::fprintf(stderr, "gallery: cannot write %s\n", qPrintable(file));
}

// For images painted directly, which need no showing; same naming and error report as save.
void saveImage(const QImage &img, const QString &name)
{
    const QString file = QStringLiteral("%1/%2@%3x.png").arg(outDir, name).arg(scale);
    if (!img.save(file))
        std::fprintf(stderr, "gallery: cannot write %s\n", qPrintable(file));
}

// Keeps the event loop running for ms milliseconds so that timers and animations advance. Each
// processEvents call returns after at most 5 ms, so the clock is checked often.
void wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Delivers a synthetic mouse event straight to the widget. A move changes no button, while a press
// or release concerns the left one. buttons is the held state after the event, so a release is
// sent with the default NoButton.
void send(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapTo(w->window(), pos)),
                  QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Enter first, then a move to the centre, so a widget that tracks hover through either event shows
// its hovered look.
void hover(QWidget *w)
{
    const QPoint c = w->rect().center();
    const QPointF local(c);
    QEnterEvent e(local, local, QPointF(w->mapToGlobal(c)));
    QApplication::sendEvent(w, &e);
    send(w, QEvent::MouseMove, c);
}

// A sheet: a dark page with captioned cells.
struct Sheet {
    // Owns every cell; everything placed on the sheet is deleted with it.
    QWidget page;
    QGridLayout *grid;
    // The ID selector QWidget#page gives only the page the background, not its children; captions
    // are styled through their object name.
    explicit Sheet(const QString &background = QStringLiteral("#141414"))
    {
        page.setStyleSheet(QStringLiteral("QWidget#page { background: %1; } QLabel#caption { color: #9a9a9a; "
                                          "font-family: Montserrat; font-size: 11px; }")
                               .arg(background));
        page.setObjectName(QStringLiteral("page"));
        grid = new QGridLayout(&page);
        grid->setSpacing(14);
        grid->setContentsMargins(18, 18, 18, 18);
    }
    // Wraps the widget and its caption in a cell, centred horizontally, and places the cell in the
    // grid. The widget is reparented to the cell, so the sheet owns it.
    void add(int row, int col, QWidget *w, const QString &caption)
    {
        auto *cell = new QWidget(&page);
        auto *v = new QVBoxLayout(cell);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        w->setParent(cell);
        v->addWidget(w, 0, Qt::AlignHCenter);
        auto *l = new QLabel(caption, cell);
        l->setObjectName(QStringLiteral("caption"));
        v->addWidget(l, 0, Qt::AlignHCenter);
        grid->addWidget(cell, row, col);
    }
};

// Skin folders that have their own toggle-on images; each becomes one row of button states.
const QStringList kEditors = {QStringLiteral("gustwane"), QStringLiteral("plosivex"),
                              QStringLiteral("clothmute"), QStringLiteral("reverbane_ai"),
                              QStringLiteral("denoise"), QStringLiteral("reverbane"),
                              QStringLiteral("gainsteady")};

// One row per editor folder and five columns of states. The off images always come from the
// denoise folder and the on images from the row's own folder.
void buttons()
{
    Sheet s;
    const QString d = QStringLiteral(":/plugins/denoise/");
    int row = 0;
    for (const QString &f : kEditors) {
        const QString fp = QStringLiteral(":/plugins/%1/").arg(f);
        for (int state = 0; state < 5; ++state) {
            auto *b = new FancyButton;
            b->setImages(d + QStringLiteral("toggle-off.png"), fp + QStringLiteral("toggle-on.png"),
                         d + QStringLiteral("toggle-off-red.png"),
                         QStringLiteral(":/main/disabled/toggle-off-disabled.png"),
                         fp + QStringLiteral("toggle-on-disabled.png"));
            b->setFixedSize(66, 24);
            const char *caption[] = {"off", "hovered", "on", "off, disabled", "on, disabled"};
            s.add(row, state, b, QStringLiteral("%1 %2").arg(f, QLatin1String(caption[state])));
            // The hover is sent before the state changes. Columns 2 and 4 are then checked, and
            // columns 3 and 4 are disabled.
            if (state == 1)
                hover(b);
            b->setChecked(state == 2 || state == 4);
            b->setEnabled(state < 3);
        }
        ++row;
    }
    save(&s.page, QStringLiteral("fancybutton"));
}

// Six states in two rows of three. Each state comes from real events or setChecked on a shown
// page.
void sampleButtons()
{
    Sheet s;
    const char *caption[] = {"off", "hovered", "pressed", "sampling", "sampling, hovered",
                             "fading"};
    QList<FancySampleButton *> all;
    for (int i = 0; i < 6; ++i) {
        auto *b = new FancySampleButton;
        b->setFixedSize(178, 34);
        s.add(i / 3, i % 3, b, QLatin1String(caption[i]));
        all.append(b);
    }
    // Shown first, so the synthetic events map to real window positions.
    s.page.show();
    hover(all[1]);
    // Pressed without a release, so the grab keeps the pressed look.
    send(all[2], QEvent::MouseButtonPress, all[2]->rect().center(), Qt::LeftButton);
    all[3]->setChecked(true);
    all[4]->setChecked(true);
    hover(all[4]);
    all[5]->setChecked(true);
    // The last button is checked, pressed and released; the 90 ms wait lets its timers run before
    // the grab.
    send(all[5], QEvent::MouseButtonPress, all[5]->rect().center(), Qt::LeftButton);
    send(all[5], QEvent::MouseButtonRelease, all[5]->rect().center());
    wait(90);
    save(&s.page, QStringLiteral("fancysamplebutton"));
}

// On the title bar grey: the close button normal, hovered and pressed, then three image labels at
// their native sizes.
void customButtons()
{
    Sheet s(QStringLiteral("#5F5F5F"));
    const char *caption[] = {"normal", "hovered", "pressed"};
    for (int i = 0; i < 3; ++i) {
        auto *b = new FancyCustomButton;
        b->setImages(QStringLiteral(":/main/close-enabled.png"), QStringLiteral(":/main/close-hovered.png"),
                     QStringLiteral(":/main/close-pressed.png"));
        b->setFixedSize(12, 12);
        s.add(0, i, b, QLatin1String(caption[i]));
        if (i == 1)
            hover(b);
        // Pressed with no release, so the grab shows the pressed image; (6, 6) is the centre of
        // the 12 x 12 button.
        if (i == 2)
            send(b, QEvent::MouseButtonPress, QPoint(6, 6), Qt::LeftButton);
    }
    const QList<QPair<QString, QSize>> logos = {{QStringLiteral(":/main/logo.png"), {36, 32}},
                                                {QStringLiteral(":/main/tavik.png"), {77, 72}},
                                                {QStringLiteral(":/plugins/denoise/logo.png"), {30, 27}}};
    int col = 0;
    for (const auto &l : logos) {
        auto *label = new ImageLabel;
        label->setImage(l.first);
        label->setFixedSize(l.second);
        // The caption keeps the last two parts of the path, e.g. denoise/logo.png.
        s.add(1, col++, label, l.first.section(QLatin1Char('/'), -2));
    }
    save(&s.page, QStringLiteral("customandlabels"));
}

// Six line edits, each with its validator and the ranges the tests use: strength 0..100, output
// -24..24, and band 0..100 on the small display.
void fields()
{
    Sheet s(QStringLiteral("#1b1b1f"));
    struct Field { const char *kind; float value; bool focused; bool enabled; const char *caption; };
    const Field list[] = {{"strength", 80, false, true, "strength"},
                          {"strength", 80, true, true, "strength, focused"},
                          {"output", 6, false, true, "output"},
                          {"output", -12.5f, false, true, "output, negative"},
                          {"output", 0, false, false, "output, disabled"},
                          {"band", 80, false, true, "band"}};
    QWidget *focusMe = nullptr;
    int i = 0;
    for (const Field &f : list) {
        auto *e = new FancyLineEdit;
        e->setAlignment(Qt::AlignCenter);
        // Each validator is a child of its edit, so it is deleted together with the sheet.
        BaseValidator *v;
        if (qstrcmp(f.kind, "band") == 0) {
            v = new LowMidHighValidator(e);
            v->setRange(0, 100);
            e->setFixedSize(40, 18);
            e->setAppearance(QStringLiteral(":/plugins/gustwane/display-small.png"), QStringLiteral("dd9363"));
        } else {
            // After the band case only strength and output remain, so the first letter is enough
            // to tell them apart.
            v = f.kind[0] == 's' ? static_cast<BaseValidator *>(new StrengthValidator(e))
                                 : new OutputValidator(e);
            if (f.kind[0] == 's')
                v->setRange(0, 100);
            else
                v->setRange(-24, 24);
            e->setFixedSize(56, 28);
            e->setAppearance(QStringLiteral(":/plugins/gustwane/display.png"), QStringLiteral("dd9363"));
        }
        e->setValidator(v);
        e->setValue(f.value);
        // Fields other than the focused one get NoFocus, so only the field marked focused can take
        // focus.
        if (!f.focused)
            e->setFocusPolicy(Qt::NoFocus);
        e->setEnabled(f.enabled);
        if (f.focused)
            focusMe = e;
        s.add(i / 3, i % 3, e, QLatin1String(f.caption));
        ++i;
    }
    s.page.show();
    // Focus needs an active window; the 30 ms wait lets the focus change repaint before the grab.
    if (focusMe) {
        QApplication::setActiveWindow(&s.page);
        focusMe->setFocus();
        wait(30);
    }
    save(&s.page, QStringLiteral("fancylineedit"));
}

// Three gain sliders and three output sliders side by side, then three effect rows and the
// timeline scroller, each stretched across the sheet.
void sliders()
{
    Sheet s(QStringLiteral("#323232"));
    const char *gainCaption[] = {"gain 0 dB", "gain +12 dB, hovered", "gain, disabled"};
    for (int i = 0; i < 3; ++i) {
        auto *g = new FancyQSlider(Qt::Vertical);
        g->setImages(QStringLiteral(":/main/slider+scale.png"), QStringLiteral(":/main/slider+scale.png"),
                     QStringLiteral(":/main/knob-enabled.png"), QStringLiteral(":/main/knob-hovered.png"),
                     QStringLiteral(":/main/knob-disabled.png"));
        // The gain slider counts in tenths: the range -240..240 and the value 120 stand for the
        // +12 dB of the caption.
        g->setRange(-240, 240);
        g->setValue(i == 1 ? 120 : 0);
        g->setHandleMargin(6);
        g->setFixedSize(40, 330);
        g->setEnabled(i != 2);
        s.add(0, i, g, QLatin1String(gainCaption[i]));
        if (i == 1)
            hover(g);
    }
    const QString D = QStringLiteral(":/plugins/denoise/");
    const char *outputCaption[] = {"output -6 dB", "output +24 dB, hovered", "output, disabled"};
    for (int i = 0; i < 3; ++i) {
        auto *o = new FancySlider;
        o->setImages(QStringLiteral(":/plugins/gustwane/slider-filled.png"), D + QStringLiteral("slider-empty.png"),
                     D + QStringLiteral("slider-button-off.png"),
                     QStringLiteral(":/plugins/gustwane/slider-button-on.png"));
        o->setMinimum(-24);
        o->setMaximum(24);
        // The hovered output slider sits at the top of its range, +24.
        o->setValue(i == 1 ? 24 : -6);
        o->setFixedSize(32, 260);
        o->setEnabled(i != 2);
        s.add(0, 3 + i, o, QLatin1String(outputCaption[i]));
        // Hovered by a move to its hit rectangle, which needs the page shown first so the mapping
        // to the window works.
        if (i == 1) {
            s.page.show();
            send(o, QEvent::MouseMove, o->hitRect().center());
        }
    }
    const char *rowCaption[] = {"effect row 40 %", "effect row 85 %, hovered", "effect row, disabled"};
    for (int i = 0; i < 3; ++i) {
        auto *r = new FancyQSlider(Qt::Horizontal);
        // The disabled row uses the grey images throughout; the others use coloured fill and knob
        // images over the grey empty track.
        if (i == 2)
            r->setImages(QStringLiteral(":/main/disabled/slider+scale-empty.png"),
                         QStringLiteral(":/main/disabled/slider+scale-empty.png"),
                         QStringLiteral(":/main/disabled/knob-disabled.png"),
                         QStringLiteral(":/main/disabled/knob-disabled.png"),
                         QStringLiteral(":/main/disabled/knob-disabled.png"));
        else
            r->setImages(QStringLiteral(":/main/reverbane/slider+scale-filled.png"),
                         QStringLiteral(":/main/disabled/slider+scale-empty.png"),
                         QStringLiteral(":/main/reverbane/knob-enabled.png"),
                         QStringLiteral(":/main/reverbane/knob-hovered.png"),
                         QStringLiteral(":/main/disabled/knob-disabled.png"));
        r->setRange(0, 100);
        r->setValue(i == 1 ? 85 : 40);
        r->setFixedSize(240, 40);
        r->setEnabled(i != 2);
        s.grid->addWidget(new QWidget(&s.page), 1 + i, 0);
        s.add(1 + i, 3, r, QLatin1String(rowCaption[i]));
        // The cell that add placed in column 3 is laid over columns 0 to 5, left-aligned, so the
        // 240 px row is not held to one column's width.
        s.grid->addWidget(s.grid->itemAtPosition(1 + i, 3)->widget(), 1 + i, 0, 1, 6, Qt::AlignLeft);
        if (i == 1)
            hover(r);
    }
    auto *bar = new FancyScrollBar(Qt::Horizontal);
    bar->setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal { border: 2px solid #141414; background: #323232; height: 12px;"
        " border-radius: 6px; margin: 0px; }"
        "QScrollBar::handle:horizontal { background: #7d7d7d; min-width: 40px; border-radius: 4px; }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; border: none;"
        " background: none; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }"));
    // With range 0..10,000,000 and a page of 2,000,000, the handle covers 2/12 (about a sixth) of
    // the groove, at least the 40 px the style asks for, and sits 30 % along its travel.
    bar->setRange(0, 10000000);
    bar->setPageStep(2000000);
    bar->setValue(3000000);
    bar->setFixedSize(420, 12);
    s.add(4, 0, bar, QStringLiteral("timeline scroller"));
    s.grid->addWidget(s.grid->itemAtPosition(4, 0)->widget(), 4, 0, 1, 6, Qt::AlignLeft);
    save(&s.page, QStringLiteral("sliders"));
}

void knobs()
{
    Sheet s(QStringLiteral("#1b1b1f"));
    const QString D = QStringLiteral(":/plugins/denoise/");
    const double large[] = {0, 2, 50, 100, 70};
    // Folders for the five large knobs; the fifth repeats the first and is the disabled one.
    const char *editors[] = {"gustwane", "plosivex", "clothmute", "denoise", "gustwane"};
    for (int i = 0; i < 5; ++i) {
        const QString F = QStringLiteral(":/plugins/%1/").arg(QLatin1String(editors[i]));
        auto *k = new FancyKnob;
        k->setArcGeometry(240, 300, 10, 66, 24);
        // A folder without its own large knob image falls back to the denoise one.
        k->setImages(QFile::exists(F + QStringLiteral("largeknob.png")) ? F + QStringLiteral("largeknob.png")
                                                                         : D + QStringLiteral("largeknob.png"),
                     D + QStringLiteral("largeknob-indicator-off.png"), F + QStringLiteral("largeknob-indicator-on.png"),
                     D + QStringLiteral("largeknob-mark.png"));
        k->setMinimum(0);
        k->setMaximum(100);
        k->setValue(large[i]);
        k->setFixedSize(128, 168);
        k->setEnabled(i < 4);
        s.add(0, i, k, i < 4 ? QStringLiteral("%1 %2").arg(QLatin1String(editors[i])).arg(large[i])
                             : QStringLiteral("disabled at 70"));
    }
    const double small[] = {0, 20, 55, 100};
    for (int i = 0; i < 4; ++i) {
        auto *k = new FancyKnob;
        k->setArcGeometry(225, 270, 5, 58, 0);
        k->setImages(D + QStringLiteral("smallknob.png"), D + QStringLiteral("wheel-small-base-empty.png"),
                     QStringLiteral(":/plugins/reverbane/wheel-small-base-filled.png"),
                     D + QStringLiteral("smallknob-mark.png"));
        k->setMinimum(0);
        k->setMaximum(100);
        k->setValue(small[i]);
        k->setFixedSize(72, 72);
        s.add(1, i, k, QStringLiteral("band %1").arg(small[i]));
    }
    s.page.show();
    // The animations run 20 units per 30 ms.
    wait(300);
    // At 20 units per 30 ms, a full sweep from 0 to 100 takes 150 ms, so the 300 ms wait lets
    // every knob reach its value before the grab.
    save(&s.page, QStringLiteral("knobs"));
}

// Segmented meters for one to eight channels plus a disabled pair, then continuous level bars from
// 0 to 100, then three readouts.
void meters()
{
    Sheet s(QStringLiteral("#323232"));
    const QList<std::vector<float>> sets = {{93.86f}, {93.86f, -5.26f}, {100, 80, 60, 45, 30, 15},
                                            {100, 95, 88, 75, 60, 40, 20, 5}};
    const char *caption[] = {"mono", "stereo -3.5 / -60 dB", "5.1", "7.1", "stereo, disabled"};
    for (int i = 0; i < 5; ++i) {
        auto *m = new FancyDiscreteLevelView;
        // The first four meters take the sets above; the fifth gets its own pair and is the only
        // disabled one.
        m->setLevels(i < 4 ? sets[i] : std::vector<float>{70, 90});
        m->setFixedSize(32, 330);
        m->setEnabled(i < 4);
        s.add(0, i, m, QLatin1String(caption[i]));
    }
    const unsigned values[] = {0, 35, 70, 100};
    for (int i = 0; i < 4; ++i) {
        auto *v = new FancyLevelView;
        v->setValue(values[i]);
        v->setFixedSize(10, 206);
        s.add(1, i, v, QStringLiteral("level bar %1").arg(values[i]));
    }
    QFont mono(QStringLiteral("PT Mono"));
    mono.setPixelSize(10);
    // Three readout texts: a dB value, the -- shown for no peak, and an empty one.
    const char *texts[] = {"-03.5dB", "--", ""};
    for (int i = 0; i < 3; ++i) {
        auto *d = new FancyDisplay;
        d->setFont(mono);
        d->setFixedSize(56, 28);
        if (i == 0) {
            // Only the first readout gets the display image behind its text; the other two are
            // drawn on the sheet background.
            QIcon bg;
            addSkinImage(bg, QStringLiteral(":/plugins/gustwane/display.png"));
            d->setBackground(bg);
        }
        d->setText(QLatin1String(texts[i]));
        s.add(2, i, d, i == 0 ? QStringLiteral("display on its image") : i == 1 ? QStringLiteral("readout, no peak")
                                                                              : QStringLiteral("empty display"));
    }
    QApplication::processEvents();
    save(&s.page, QStringLiteral("meters"));
}

// Buttons are styled by their object names LOAD, CLOSE, NO and CANCEL. The sheet is set on the
// parent of the message boxes so that it reaches them.
const char *kWindowSheet =
    "QWidget { background: #323232; font-family: \"Montserrat\"; font-size: 12px; color: white; }"
    "QPushButton#LOAD, QPushButton#CLOSE { border: 1px inset #323232; border-radius: 14px;"
    " background: #CC4fcd7f; color: #CCFFFFFF; min-height: 22px; padding: 2px 28px;"
    " margin: 1px 4px 1px 4px; }"
    "QPushButton#LOAD:hover, QPushButton#CLOSE:hover { color: #FFFFFFFF; background: #FF4fcd7f;"
    " border-radius: 15px; margin: 0px; }"
    "QPushButton#NO, QPushButton#CANCEL { border: 1px inset #CCFFFFFF; border-radius: 14px;"
    " background: #00000000; color: #CCFFFFFF; min-height: 22px; padding: 2px 28px;"
    " margin: 1px 4px 1px 4px; }";

// Two boxes on a styled 600 x 400 parent: an error with a single close button, and a warning with
// load and cancel. The parent is shown first, and the boxes are deleted before it goes out of
// scope.
void messageBoxes()
{
    QWidget parent;
    parent.setStyleSheet(QLatin1String(kWindowSheet));
    parent.resize(600, 400);
    parent.show();
    struct Box { const char *name; QMessageBox::Icon icon; const char *text; };
    QMessageBox *a = MessageBox::create(QStringLiteral("Mirelune"),
                                        QStringLiteral("Can't open the file a<b>c.wav."),
                                        QMessageBox::Critical, QMessageBox::Close,
                                        QStringLiteral("CLOSE"), QString(), QMessageBox::NoButton,
                                        QString(), QString(), QMessageBox::NoButton, QString(),
                                        QString(), QMessageBox::NoButton, &parent, true);
    save(a, QStringLiteral("messagebox-critical"));
    QMessageBox *b = MessageBox::create(
        QStringLiteral("Hushwell 2"), QStringLiteral("Load the preset and replace the noise model?"),
        QMessageBox::Warning, QMessageBox::Yes, QStringLiteral("LOAD"), QString(), QMessageBox::Cancel,
        QStringLiteral("CANCEL"), QString(), QMessageBox::NoButton, QString(), QString(),
        QMessageBox::Yes, &parent, true);
    save(b, QStringLiteral("messagebox-question"));
    delete a;
    delete b;
}

// --- the editor panels, bound to their units ------------------------------------------

// The unit fed four seconds of a swelling tone, so that its panel has levels and a
// waveform to show; the values moved off their defaults.
void editorPanels()
{
    // Each unit is created, set to 44.1 kHz mono float, switched on and given moved parameter
    // values before its panel is built.
    for (const char *name : {"Gustwane", "Plosivex", "Clothmute", "ReverbaneAI", "Hushwell",
                             "Reverbane", "Gainsteady"}) {
        std::unique_ptr<AUBase> unit(createUnit(QLatin1String(name)));
        QAudioFormat f;
        f.setSampleRate(44100);
        f.setChannelCount(1);
        f.setSampleSize(32);
        f.setSampleType(QAudioFormat::Float);
        f.setCodec(QStringLiteral("audio/pcm"));
        unit->setFormat(f);
        unit->setParameter(ParamOnOff, 1, nullptr);
        unit->setParameter(ParamStrength, 65, nullptr);
        unit->setParameter(ParamOutputGain, -4.5f, nullptr);
        unit->setParameter(ParamMid, 55, nullptr);
        unit->setParameter(ParamHigh, 20, nullptr);
        // The signal is rendered one block of 256 samples at a time. t is the running sample
        // position; it is passed to render and advanced after each block.
        std::vector<float> in(256), out(256);
        double t = 0;
        auto feed = [&](int blocks) {
            for (int block = 0; block < blocks; ++block) {
                for (int i = 0; i < 256; ++i) {
                    const int n = int(t) + i;
                    // A sine tone whose amplitude swings between 0.2 and 0.8 as the slow second
                    // sine moves.
                    in[size_t(i)] = float(std::sin(n * 0.07) * (0.2 + 0.6 * std::fabs(std::sin(n * 3.0 / 44100))));
                }
                unit->render({in.data()}, {out.data()}, t, 256);
                t += 256;
            }
        };
        // 4 s at 44.1 kHz is 176,400 samples, 689 whole blocks; all but the last 30 are rendered
        // before the panel exists.
        const int blocks = 4 * 44100 / 256, last = 30;
        feed(blocks - last);
        // Built on the unit's current state. panel is declared after unit, so it is destroyed
        // first and never outlives the unit it shows.
        std::unique_ptr<QWidget> panel(EditorPanels::create(unit.get()));
        // The file name uses the unit name in lower case.
        const QString skin = QString::fromLatin1(name).toLower();
        auto *tips = panel->findChild<QWidget *>(QStringLiteral("viewTips"));
        tips->hide();
        panel->show();
        wait(300);
        // The last blocks just before the picture: the level falls back to the floor
        // 0.4 s after the last render.
        feed(last);
        // The last 30 blocks are 7,680 samples, about 0.17 s. The grab then follows 150 ms after
        // the last render, well inside the 0.4 s before the level falls.
        wait(150);
        save(panel.get(), QStringLiteral("editor-%1").arg(skin));
        tips->show();
        save(panel.get(), QStringLiteral("editor-%1-tips").arg(skin));
        tips->hide();
        // The falling-behind (or busy) strip, as a unit that cannot keep up shows it.
        if (auto *slow = panel->findChild<QWidget *>(QStringLiteral("slowWarning"))) {
            // Only panels that have a slowWarning child get this extra picture.
            slow->show();
            save(panel.get(), QStringLiteral("editor-%1-slow").arg(skin));
            slow->hide();
        }
        bool exporting = false;
        // PropUnitEnabled is set to false through a one-byte bool; the picture that follows is
        // saved under the exporting name.
        unit->setProperty(PropUnitEnabled, 0, 0, &exporting, 1);
        save(panel.get(), QStringLiteral("editor-%1-exporting").arg(skin));
    }
}

// --- mock-ups assembled from the skin ---------------------------------------------------

void icon(QPainter &p, const QString &path, const QRect &r)
{
    // Loads the skin image into an icon through addSkinImage and paints it into r with
    // paintSkinIcon.
    QIcon i;
    addSkinImage(i, path);
    paintSkinIcon(p, i, r);
}

// A knob as the knob widget will paint it: indicator-off, the lit pie, the cap, the mark.
void knob(QPainter &p, const QRect &r, const QString &cap, const QString &off, const QString &on,
          const QString &mark, double start, double span, int steps, double value)
{
    // Paints the unlit ring, then the lit ring clipped to a pie between h and start, then the cap,
    // and finally the mark rotated by the value's share of the span.
    icon(p, off, r);
    // h is the angle where the lit arc ends: for value 70 on a large knob, 240 - 0.7 * 300 = 30
    // degrees.
    double h = start - value / 100 * span;
    if (steps > 0) {
        // With steps, the end angle snaps to a grid of e = (span + 2.5) / steps. For 300 and 24, e
        // is about 12.6, so h = 30 becomes trunc(35 / 12.6) * 12.6 + 2.5, about 27.7. Negative
        // angles take the other branch.
        const double e = (span + 2.5) / steps;
        h = h >= 0 ? std::trunc((h + 5) / e) * e + 2.5 : (std::trunc((h + 7) / e) - 1) * e;
        // Value 0 would snap to about 242, just past the start, so the check puts it back to start
        // and the pie is empty.
        if (start < h && h < 270)
            h = start;
    }
    QPainterPath pie;
    // The pie uses a square as wide as the rect, centred vertically, because the large knob rect
    // (128 x 168) is taller than it is wide.
    const QRectF sq(r.x(), r.y() + (r.height() - r.width()) / 2.0, r.width(), r.width());
    pie.moveTo(sq.center());
    // arcTo sweeps from h by start - h degrees (212.3 for value 70), and the subpath closes back
    // through the centre.
    pie.arcTo(sq, h, start - h);
    pie.closeSubpath();
    p.save();
    p.setClipPath(pie);
    icon(p, on, r);
    p.restore();
    icon(p, cap, r);
    p.save();
    // The mark turns about the rect's centre shifted by half a pixel. At value 70 the rotation is
    // 0.7 * 300 = 210 degrees.
    p.translate(r.center() + QPointF(0.5, 0.5));
    p.rotate(value / 100 * span);
    p.translate(-(r.center() + QPointF(0.5, 0.5)));
    icon(p, mark, r);
    p.restore();
}

// Sets the font, pixel size and colour on every call, so no caller relies on the painter's
// previous font.
void text(QPainter &p, const QRect &r, const QString &s, int px, const QColor &c,
          const char *family = "Montserrat", int flags = Qt::AlignCenter)
{
    QFont font{QString::fromLatin1(family)};
    font.setPixelSize(px);
    p.setFont(font);
    p.setPen(c);
    p.drawText(r, flags, s);
}

// The order matters: editorPanel uses the value as an index into its file-name suffixes.
enum class Overlay { None, Tips, Cover };

// Paints an editor panel mock-up straight into an image at the run's scale. It uses the folder's
// own skin images where they exist and the denoise ones otherwise. The leveller folder gets a
// shorter panel without the band knobs.
void editorPanel(const QString &folder, const QString &title, QColor input, QColor output,
                 Overlay overlay = Overlay::None)
{
    const QString F = QStringLiteral(":/plugins/%1/").arg(folder);
    const QString D = QStringLiteral(":/plugins/denoise/");
    auto own = [&](const QString &name) {
        return QFile::exists(F + name) ? F + name : D + name;
    };
    // The leveller panel is 405 px tall, the others 536, and its first label reads Target instead
    // of Output.
    const bool leveller = folder == QLatin1String("gainsteady");
    const int height = leveller ? 405 : 536;
    // The image holds scale times the logical pixels and carries that device pixel ratio, so every
    // coordinate below stays in logical pixels at both scales.
    QImage img(QSize(400, height) * scale, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    icon(p, F + QStringLiteral("background.png"), QRect(0, 0, 400, height));
    icon(p, D + QStringLiteral("logo.png"), QRect(40, 17, 30, 27));
    text(p, QRect(136, 20, 128, 20), title, 13, Qt::white);
    icon(p, F + QStringLiteral("toggle-on.png"), QRect(312, 17, 66, 24));
    const QColor label(0x99, 0x99, 0x99);
    text(p, QRect(27, 66, 56, 20), leveller ? QStringLiteral("Target") : QStringLiteral("Output"), 13, label);
    text(p, QRect(317, 66, 56, 20), QStringLiteral("Level"), 13, label);
    text(p, QRect(167, 198, 66, 20), QStringLiteral("Strength"), 13, label);
    // Displays with their texts.
    for (QRect r : {QRect(27, 93, 56, 28), QRect(317, 93, 56, 28), QRect(172, 224, 56, 28)})
        icon(p, own(QStringLiteral("display.png")), r);
    // Fixed sample values, written in the forms the fields display.
    text(p, QRect(27, 93, 56, 28), QStringLiteral("-06.0dB"), 10, QColor(0xc7, 0xe0, 0xde), "PT Mono");
    text(p, QRect(317, 93, 56, 28), QStringLiteral("-12.5dB"), 10, Qt::white, "PT Mono");
    text(p, QRect(172, 224, 56, 28), QStringLiteral("070%"), 10, QColor(0xc7, 0xe0, 0xde), "PT Mono");
    // Output slider at -6 dB: groove rectangle and handle as the slider widget lays them out.
    {
        const QRect w(63, 121, 32, 260);
        const int hh = 34, m = 25;
        // The groove is 8 px wide, centred in the 32 px slider, starts 8 px above the handle
        // margin, and is as tall as the travel plus 8: (75, 138, 8, 234).
        const QRect groove(w.x() + (32 - 8) / 2, w.y() + m - 8, 8, 260 - hh + 8);
        icon(p, D + QStringLiteral("slider-empty.png"), groove);
        const double v = -6, lo = -24, hi = 24;
        // The fill rises from the bottom in proportion to the value. At -6, 18 / 48 of 234 is 87
        // px, so top is 371 - 87 = 284.
        const int top = groove.bottom() - int((v - lo) * groove.height() / (hi - lo));
        p.save();
        p.setClipRect(QRect(groove.x(), top, groove.width(), groove.bottom() - top + 1));
        icon(p, F + QStringLiteral("slider-filled.png"), groove);
        p.restore();
        // The handle's top moves down as the value falls: (226 + 4) * 30 / 48 puts it 143 px below
        // the slider top at -6.
        const int y = int((260 - hh + 4) * (hi - v) / (hi - lo));
        icon(p, F + QStringLiteral("slider-button-on.png"), QRect(w.x(), w.y() + y, 32, hh));
        const char *scaleLabels[] = {"24", "12", " 0", "-12", "-24", "dB"};
        // Fixed y positions for the six scale labels: one per 12 dB, and one for the unit.
        const int ys[] = {134, 187, 241, 295, 349, 371};
        for (int i = 0; i < 6; ++i)
            text(p, QRect(20, ys[i], 25, 18), QLatin1String(scaleLabels[i]), 11, label, "Montserrat",
                 Qt::AlignRight | Qt::AlignVCenter);
    }
    // Level bar at 70 %.
    {
        const QRect w(317, 143, 10, 206);
        icon(p, D + QStringLiteral("levelbar_off.png"), w);
        // The top 30 % stays unlit: 206 * 30 / 100 = 61 px. The lit image is clipped to the rows
        // below, inset by a pixel at the sides and top.
        const int t = w.height() * 30 / 100;
        p.save();
        p.setClipRect(QRect(w.x() + 1, w.y() + t + 1, w.width() - 2, w.height() - t - 3));
        icon(p, D + QStringLiteral("levelbar_on.png"), w);
        p.restore();
        const char *levels[] = {"0", "-9", "-21", "-33", "-45", "-57", "dB"};
        const int ys[] = {137, 179, 221, 263, 305, 341, 365};
        for (int i = 0; i < 7; ++i)
            text(p, QRect(355, ys[i], 25, 18), QLatin1String(levels[i]), 11, label, "Montserrat",
                 Qt::AlignLeft | Qt::AlignVCenter);
    }
    // Strength knob at 70 with 24 steps, matching the 070% written in the strength display above.
    knob(p, QRect(136, 50, 128, 168), own(QStringLiteral("largeknob.png")),
         D + QStringLiteral("largeknob-indicator-off.png"), F + QStringLiteral("largeknob-indicator-on.png"),
         D + QStringLiteral("largeknob-mark.png"), 240, 300, 24, 70);
    // Waveform: bars of input with output on top.
    {
        const QRect w(109, 292, 182, 76);
        icon(p, F + QStringLiteral("waveform.png"), w);
        const int c = w.y() + 38;
        // A dark band, 6 px high, across the centre line under the bars.
        p.fillRect(QRect(w.x() + 2, c - 3, w.width() - 4, 6), QColor::fromRgbF(0.165, 0.18, 0.216));
        for (int b = 0; b < 35; ++b) {
            // The input height a stays between 0.25 and 0.95 of the well's half height of 34 px;
            // the output bar drawn over it is 55 % of that.
            const double a = 0.25 + 0.7 * std::fabs(std::sin(b * 0.45) * std::cos(b * 0.13));
            const double o = a * 0.55;
            const int x = w.x() + 2 + b * 5;
            p.setPen(Qt::NoPen);
            p.setBrush(input);
            p.drawRoundedRect(QRectF(x, c - 34 * a, 3, 68 * a), 1, 1);
            p.setBrush(output);
            p.drawRoundedRect(QRectF(x, c - 34 * o, 3, 68 * o), 1, 1);
        }
    }
    int x = 108;
    // Icons 48 px wide placed 46 px apart, so neighbours overlap by 2 px.
    for (const char *b : {"save", "load", "reset", "info"}) {
        icon(p, D + QLatin1String(b) + QStringLiteral(".png"), QRect(x, 368, 48, 24));
        x += 46;
    }
    if (!leveller) {
        // Three band knobs with no steps (0), so their arcs follow the value exactly. Their values
        // 100, 55 and 20 are written as 100, 055 and 020.
        const int kx[] = {41, 164, 287};
        const double vals[] = {100, 55, 20};
        const char *names[] = {"Low", "Mid", "High"};
        for (int i = 0; i < 3; ++i) {
            text(p, QRect(kx[i] + 8, 407, 56, 20), QLatin1String(names[i]), 13, label);
            knob(p, QRect(kx[i], 431, 72, 72), D + QStringLiteral("smallknob.png"),
                 D + QStringLiteral("wheel-small-base-empty.png"), F + QStringLiteral("wheel-small-base-filled.png"),
                 D + QStringLiteral("smallknob-mark.png"), 225, 270, 0, vals[i]);
            icon(p, own(QStringLiteral("display-small.png")), QRect(kx[i] + 16, 496, 40, 18));
            text(p, QRect(kx[i] + 16, 496, 40, 18), QStringLiteral("%1").arg(int(vals[i]), 3, 10, QLatin1Char('0')),
                 10, QColor(0xc7, 0xe0, 0xde), "PT Mono");
        }
    }
    // Only the denoise folder's panel gets the sample button.
    if (folder == QLatin1String("denoise"))
        icon(p, D + QStringLiteral("sample-button-off.png"), QRect(111, 255, 178, 34));
    if (overlay == Overlay::Tips)
        icon(p, F + QStringLiteral("tips.png"), QRect(0, 0, 400, height));
    if (overlay == Overlay::Cover)
        icon(p, own(QStringLiteral("disabled.png")), QRect(0, 0, 400, height));
    p.end();
    // Indexed by the Overlay value: None, Tips and Cover give the plain, tips and exporting names.
    const char *suffix[] = {"", "-tips", "-exporting"};
    saveImage(img, QStringLiteral("editor-%1%2").arg(folder, QLatin1String(suffix[int(overlay)])));
}

// Four panels in one 1645 px strip, each 400 wide with 15 px gaps. The first is under its cover,
// the second and third carry warning strips at their bottom edge, and the fourth is the leveller
// under its cover.
void editorOverlays()
{
    QImage img(QSize(1645, 536) * scale, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    img.fill(QColor(0x14, 0x14, 0x14));
    QPainter p(&img);
    icon(p, QStringLiteral(":/plugins/denoise/background.png"), QRect(0, 0, 400, 536));
    // The cover lies over every control, the noise editor's Sample button and the
    // strength field among them.
    icon(p, QStringLiteral(":/plugins/denoise/sample-button-off.png"), QRect(111, 255, 178, 34));
    icon(p, QStringLiteral(":/plugins/denoise/display.png"), QRect(172, 224, 56, 28));
    text(p, QRect(172, 224, 56, 28), QStringLiteral("070%"), 10, QColor(0xc7, 0xe0, 0xde), "PT Mono");
    icon(p, QStringLiteral(":/plugins/denoise/disabled.png"), QRect(0, 0, 400, 536));
    icon(p, QStringLiteral(":/plugins/gustwane/background.png"), QRect(415, 0, 400, 536));
    icon(p, QStringLiteral(":/plugins/gustwane/warning.png"), QRect(415, 491, 400, 44));
    icon(p, QStringLiteral(":/plugins/gainsteady/background.png"), QRect(830, 0, 400, 405));
    icon(p, QStringLiteral(":/plugins/gainsteady/warning.png"), QRect(830, 361, 400, 44));
    icon(p, QStringLiteral(":/plugins/gainsteady/background.png"), QRect(1245, 0, 400, 405));
    icon(p, QStringLiteral(":/plugins/gainsteady/disabled.png"), QRect(1245, 0, 400, 405));
    p.end();
    saveImage(img, QStringLiteral("editor-overlays"));
}

// The main window's chrome, rows and strips, at their form sizes.
void mainWindow()
{
    // Painted at 1280 x 600 logical pixels; every rectangle below is in those units.
    const int W = 1280, H = 600;
    QImage img(QSize(W, H) * scale, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    img.fill(QColor(0x32, 0x32, 0x32));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Title bar.
    p.fillRect(QRect(0, 0, W, 41), QColor(0x5f, 0x5f, 0x5f));
    text(p, QRect(0, 0, W, 41), QStringLiteral("interview take 3.mov"), 12, Qt::white);
    // Three 12 px buttons, 24 px apart from x 1208, ending 12 px short of the right edge.
    int x = W - 3 * 24;
    for (const char *b : {"minimise-enabled", "zoom-hovered", "close-enabled"}) {
        icon(p, QStringLiteral(":/main/%1.png").arg(QLatin1String(b)), QRect(x, 14, 12, 12));
        x += 24;
    }
    // Toolbar.
    p.fillRect(QRect(0, 114, W, 1), QColor(0x67, 0x67, 0x67));
    icon(p, QStringLiteral(":/main/logo.png"), QRect(560, 62, 36, 32));
    QFont rubik(QStringLiteral("Rubik"));
    rubik.setPointSize(14);
    rubik.setWeight(QFont::Medium);
    p.setFont(rubik);
    p.setPen(Qt::white);
    p.drawText(QRect(600, 41, 200, 74), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Mirelune"));
    icon(p, QStringLiteral(":/main/import-enabled.png"), QRect(1000, 66, 24, 24));
    text(p, QRect(1034, 66, 90, 24), QStringLiteral("Import"), 21, QColor(255, 255, 255, 204), "Montserrat",
         Qt::AlignLeft | Qt::AlignVCenter);
    icon(p, QStringLiteral(":/main/save-disabled.png"), QRect(1120, 66, 24, 24));
    text(p, QRect(1154, 66, 90, 24), QStringLiteral("Save..."), 21, QColor(0x7f, 0x7f, 0x7f), "Montserrat",
         Qt::AlignLeft | Qt::AlignVCenter);
    icon(p, QStringLiteral(":/main/info-hovered.png"), QRect(1240, 66, 24, 24));
    // Effect rows.
    const QList<QPair<QString, QString>> rows = {{QStringLiteral("reverbane"), QStringLiteral("Remove echo")},
                                                 {QStringLiteral("hushwell"), QStringLiteral("Remove room noise")},
                                                 {QStringLiteral("gainsteady"), QStringLiteral("Set levels automatically")},
                                                 {QStringLiteral("plosivex"), QStringLiteral("Remove pops and plosives")},
                                                 {QStringLiteral("clothmute"), QStringLiteral("Remove mic rustle")},
                                                 {QStringLiteral("gustwane"), QStringLiteral("Remove wind noise")}};
    text(p, QRect(14, 120, 300, 60), QStringLiteral("Audio Tools"), 24, Qt::white, "Montserrat",
         Qt::AlignLeft | Qt::AlignVCenter);
    int y = 185;
    int i = 0;
    for (const auto &r : rows) {
        // Row 4 is the disabled one; row 1 shows its power icon hovered and row 2 its knob
        // hovered.
        const bool disabled = i == 4;
        icon(p, QStringLiteral(":/main/turnoff-%1.png").arg(i == 1 ? QStringLiteral("hovered") : QStringLiteral("enabled")),
             QRect(19, y, 24, 24));
        icon(p, QStringLiteral(":/main/maximise-enabled.png"), QRect(58, y, 24, 24));
        text(p, QRect(97, y, 220, 24), r.second, 12, disabled ? QColor(0x7c, 0x7c, 0x7c) : Qt::white, "Montserrat",
             Qt::AlignLeft | Qt::AlignVCenter);
        const QRect slider(7, y + 26, 240, 40);
        icon(p, disabled ? QStringLiteral(":/main/disabled/slider+scale-empty.png")
                         : QStringLiteral(":/main/%1/slider+scale-filled.png").arg(r.first),
             QRect(slider.x() + 11, slider.y(), 218, 40));
        // Each row gets a different value, 40 + 17 * i percent, mapped onto the 218 px travel: row
        // 0 puts the knob at 7 + 87 = 94.
        const int hx = slider.x() + (i * 17 + 40) * (240 - 22) / 100;
        icon(p, disabled ? QStringLiteral(":/main/disabled/knob-disabled.png")
                         : QStringLiteral(":/main/%1/knob-%2.png").arg(r.first, i == 2 ? QStringLiteral("hovered") : QStringLiteral("enabled")),
             QRect(hx, slider.y() + 9, 22, 22));
        // The same value as the knob, zero-filled to three digits: 040%, 057% and so on.
        text(p, QRect(257, y + 34, 48, 24), QStringLiteral("%1%").arg(i * 17 + 40, 3, 10, QLatin1Char('0')), 13,
             Qt::white, "PT Mono");
        // Rows are 71 px apart.
        y += 64 + 23 - 16;
        ++i;
    }
    // Drop zone.
    const QRect area(330, 115, 790, 395);
    p.fillRect(area, QColor(20, 20, 20));
    // The 620 x 356 zone centred in the area, the same size the drag-and-drop tests assume.
    const QRect zone(area.center().x() - 310, area.center().y() - 178, 620, 356);
    p.setPen(QPen(QColor(72, 207, 124), 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(zone);
    // The hover icon, 233 x 122, centred 38 px under the zone's top, with the drop text 220 px
    // under that top.
    icon(p, QStringLiteral(":/main/files-hover.png"), QRect(zone.center().x() - 116, zone.top() + 38, 233, 122));
    text(p, QRect(zone.x(), zone.top() + 220, zone.width(), 40), QStringLiteral("Drop Here"), 29, Qt::white);
    // Playhead over a small waveform strip.
    p.fillRect(QRect(area.x(), area.bottom() - 60, area.width(), 60), QColor(20, 20, 20));
    icon(p, QStringLiteral(":/main/playhead.png"), QRect(area.x() + 200, area.bottom() - 60, 23, 23));
    p.setPen(Qt::white);
    p.drawLine(QPointF(area.x() + 211.5, area.bottom() - 38), QPointF(area.x() + 211.5, area.bottom()));
    icon(p, QStringLiteral(":/main/playhead-disabled.png"), QRect(area.x() + 400, area.bottom() - 60, 23, 23));
    // Gain strip and level strip.
    p.fillRect(QRect(1130, 115, 70, 395), QColor(0x32, 0x32, 0x32));
    text(p, QRect(1130, 125, 70, 16), QStringLiteral("OUTPUT"), 12, Qt::white);
    icon(p, QStringLiteral(":/main/slider+scale.png"), QRect(1165 - 10, 175, 20, 280));
    icon(p, QStringLiteral(":/main/knob-enabled.png"), QRect(1145, 260, 40, 56));
    text(p, QRect(1130, 475, 70, 24), QStringLiteral("+00.0dB"), 10, Qt::white, "PT Mono");
    text(p, QRect(1200, 125, 70, 16), QStringLiteral("LEVEL"), 12, Qt::white);
    // Two columns of 36 LEDs, with row 0 at the bottom (y 460) and each next row 8 px higher. A
    // LED is dark at or above its column's level; below that it is green under 70 %, yellow under
    // 87 % and red above. Column 0 at 0.8 therefore has rows 0 to 25 green, 26 to 28 yellow and 29
    // to 35 dark.
    for (int col = 0; col < 2; ++col) {
        for (int row = 0; row < 36; ++row) {
            const double f = row / 36.0;
            const double level = col == 0 ? 0.8 : 0.95;
            const char *name = f >= level ? "black" : f < 0.7 ? "green" : f < 0.87 ? "yellow" : "red";
            icon(p, QStringLiteral(":/main/led-%1.png").arg(QLatin1String(name)),
                 QRect(1226 + col * 14, 460 - row * 8, 10, 4));
        }
    }
    // Zoom row and transport.
    p.fillRect(QRect(330, 510, 790, 36), QColor(20, 20, 20));
    icon(p, QStringLiteral(":/main/zoom-out.png"), QRect(346, 516, 24, 24));
    p.fillRect(QRect(376, 527, 100, 1), QColor(0x7d, 0x7d, 0x7d));
    icon(p, QStringLiteral(":/main/Oval-enabled.png"), QRect(410, 520, 16, 16));
    icon(p, QStringLiteral(":/main/zoom-in.png"), QRect(480, 516, 24, 24));
    icon(p, QStringLiteral(":/main/alert.png"), QRect(16, 516, 24, 24));
    text(p, QRect(48, 516, 200, 24), QStringLiteral("Buffering audio"), 12, QColor(0xf9, 0xa8, 0x00), "Montserrat",
         Qt::AlignLeft | Qt::AlignVCenter);
    QIcon bottom;
    addSkinImage(bottom, QStringLiteral(":/main/bottom.png"));
    // The bottom bar is tiled from a 40 px image, 32 tiles across the 1280 px width.
    for (int bx = 0; bx < W; bx += 40)
        paintSkinIcon(p, bottom, QRect(bx, H - 72, 40, 72));
    x = 520;
    const char *transport[] = {"rewind-left-enabled", "previous-hovered", "pause-enabled", "next-pressed",
                               "rewind-right-disabled"};
    // The middle button is 48 px and the others 32, each centred on y = H - 36, with 20 px between
    // them.
    for (int t = 0; t < 5; ++t) {
        const bool play = t == 2;
        const int s = play ? 48 : 32;
        icon(p, QStringLiteral(":/main/%1.png").arg(QLatin1String(transport[t])), QRect(x, H - 36 - s / 2, s, s));
        x += s + 20;
    }
    // Elapsed and total time on either side of the transport.
    text(p, QRect(380, H - 60, 120, 48), QStringLiteral("00:01:27"), 20, QColor(255, 255, 255, 156), "PT Mono");
    text(p, QRect(850, H - 60, 120, 48), QStringLiteral("00:04:10"), 20, QColor(255, 255, 255, 156), "PT Mono");
    p.end();
    saveImage(img, QStringLiteral("mainwindow"));
}

// A plain page in the window's darkest grey, behind real widgets.
void darkPage(QWidget &page)
{
    // An ID selector, so only the page takes the dark background and the widgets on it do not.
    page.setStyleSheet(QStringLiteral("QWidget#page { background: #141414; }"));
    page.setObjectName(QStringLiteral("page"));
}

// The window chrome: title bar (with a title that fits and one elided before the window
// buttons), toolbar, divider, the empty drop zone and an elided file name.
void chrome()
{
    // Real widgets stacked in a layout: two title bars, the toolbar, the divider, the drop zone
    // and the elided name label.
    QWidget page;
    darkPage(page);
    auto *v = new QVBoxLayout(&page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    for (const QString &title : {QStringLiteral("interview take 3.mov"),
                                 QStringLiteral("a very long recording name that runs on and on past "
                                                "the middle of the title bar until it meets the window buttons.wav")}) {
        auto *bar = new TopTitleWidget(&page);
        bar->setFixedHeight(41);
        bar->setFont(QFont(QStringLiteral("Montserrat"), 10));
        bar->setTitle(title);
        auto *h = new QHBoxLayout(bar);
        h->setContentsMargins(0, 0, 14, 0);
        h->setSpacing(12);
        h->addStretch(1000);
        for (const char *b : {"minimise", "zoom", "close"}) {
            auto *button = new QPushButton(bar);
            // The minimise button takes the object name buttonMinimize; the other two take their
            // plain names.
            button->setObjectName(b == QLatin1String("minimise") ? QStringLiteral("buttonMinimize")
                                                                 : QLatin1String(b));
            button->setFixedSize(12, 12);
            button->setStyleSheet(QStringLiteral("QPushButton { background: #5F5F5F; border-image: "
                                                 "url(:/main/%1-enabled.png); }").arg(QLatin1String(b)));
            h->addWidget(button);
        }
        v->addWidget(bar);
    }
    // The application sets its name at start; the toolbar shows it.
    QCoreApplication::setApplicationName(QStringLiteral("Mirelune"));
    auto *toolbar = new TitleWidget(&page);
    toolbar->setFixedHeight(74);
    v->addWidget(toolbar);
    auto *divider = new WidgetsDivider(&page);
    divider->setFixedHeight(10);
    divider->setStyleSheet(QStringLiteral("background: #141414;"));
    v->addWidget(divider);
    auto *zone = new WidgetDragNDrop(&page);
    zone->setFixedHeight(420);
    v->addWidget(zone);
    auto *name = new ElidedLabel(&page);
    name->setFont(QFont(QStringLiteral("Montserrat"), 10));
    name->setStyleSheet(QStringLiteral("color: white; background: #323232;"));
    name->setText(QStringLiteral("2026-12-16 interview with the harbour master, take three "
                                 "(final cut) recorded on the pier at dawn.wav"));
    // Fixed at 240 px wide and two line spacings of the label's font high.
    name->setFixedSize(240, 2 * QFontMetrics(name->font()).lineSpacing());
    v->addWidget(name, 0, Qt::AlignHCenter);
    // Six widgets, five 12 px gaps and 12 px of slack: 82 + 74 + 10 + 420 + the label height + 60
    // + 12.
    page.resize(900, 41 * 2 + 74 + 10 + 420 + name->height() + 5 * 12 + 12);
    save(&page, QStringLiteral("chrome"));
}

// The editors' waveforms fed with a made-up history: a full one, one second of four,
// quiet material, and the levelling variant with an output louder than its input.
void waveforms()
{
    // Builds n raw float samples of input and output as byte arrays. The output is the input
    // scaled by out * (1.2 - env), so with out at 1.4 it is louder than the input wherever env is
    // below about 0.49.
    auto history = [](int n, double gain, double out) {
        QByteArray in(n * int(sizeof(float)), '\0'), o(n * int(sizeof(float)), '\0');
        auto *pi = reinterpret_cast<float *>(in.data());
        auto *po = reinterpret_cast<float *>(o.data());
        for (int i = 0; i < n; ++i) {
            const double env = 0.3 + 0.7 * std::fabs(std::sin(i * 0.00011) * std::cos(i * 0.000031));
            const double s = gain * env * std::sin(i * 0.05) * (1 + 0.3 * std::sin(i * 0.37));
            pi[i] = float(s);
            po[i] = float(s * out * (1.2 - env));
        }
        return qMakePair(in, o);
    };
    Sheet s;
    // Every waveform is given a count of 4 s of samples; the one-second case supplies only 44100
    // of them.
    const int count = 44100 * 4;
    struct Case { const char *caption; int n; double gain; double out; bool leveller; };
    const Case cases[] = {{"full history", count, 0.8, 0.6, false},
                          {"one second of four", 44100, 0.8, 0.6, false},
                          {"quiet material", count, 0.025, 0.6, false},
                          {"levelling: output louder", count, 0.3, 1.4, true}};
    int col = 0;
    for (const Case &c : cases) {
        // The leveller case needs the subclass for its overlap colour; the static_cast below holds
        // because that case always constructs the subclass.
        FancyWaveform *w = c.leveller ? new FancyWaveformGainsteady : new FancyWaveform;
        const QString folder = c.leveller ? QStringLiteral("gainsteady") : QStringLiteral("gustwane");
        QIcon well;
        well.addFile(QStringLiteral(":/plugins/%1/waveform.png").arg(folder));
        w->setBackground(well);
        // The same dark centre band colour as in the mock-up panels.
        const QColor band = QColor::fromRgbF(0.165, 0.18, 0.216);
        if (c.leveller) {
            w->setColors(QColor(171, 60, 61), QColor(220, 217, 190), band);
            static_cast<FancyWaveformGainsteady *>(w)->setOverlapColor(QColor(120, 120, 120));
        } else {
            w->setColors(QColor::fromRgbF(0.067, 0.337, 0.878), QColor::fromRgbF(0.718, 0.929, 1.0), band);
        }
        w->setFixedSize(182, 76);
        w->setSampleCount(count);
        const auto h = history(c.n, c.gain, c.out);
        w->setSamples(h.first, h.second);
        s.add(0, col++, w, QLatin1String(c.caption));
    }
    save(&s.page, QStringLiteral("fancywaveform"));
}

// The output gain and level strips at their form size: at rest, with a gain and levels
// set, and disabled.
void strips()
{
    QWidget page;
    darkPage(page);
    auto *h = new QHBoxLayout(&page);
    h->setContentsMargins(12, 12, 12, 12);
    h->setSpacing(0);
    const std::vector<float> quiet{-57, -57};
    const std::vector<float> loud{-6.5f, -14};
    const std::vector<float> surround{-2, -4, -9, -20, -30, -45};
    struct Case { float gain; std::vector<float> levels; bool enabled; };
    // At rest; with a gain of +6.5 and loud levels; at -18 with six surround levels; and disabled.
    const Case cases[] = {{0, quiet, true}, {6.5f, loud, true}, {-18, surround, true}, {0, loud, false}};
    for (const Case &c : cases) {
        auto *gain = new OutputGainWidget(&page);
        gain->setGain(c.gain);
        gain->setControlsEnabled(c.enabled);
        auto *level = new OutputLevelWidget(&page);
        level->setLevels(c.levels);
        level->setControlsEnabled(c.enabled);
        // Each gain widget is followed by its level widget, both 567 px high, with 24 px between
        // pairs.
        for (QWidget *w : {static_cast<QWidget *>(gain), static_cast<QWidget *>(level)}) {
            w->setFixedHeight(567);
            h->addWidget(w);
        }
        h->addSpacing(24);
    }
    // Away from the first field, which would show its bare focused form.
    page.setFocusPolicy(Qt::StrongFocus);
    page.show();
    // Focus moves to the page after it is shown, so no field holds focus at the grab.
    page.setFocus();
    save(&page, QStringLiteral("strips"));
}

// Every image of the skin on one sheet per folder, at its 1x size.
void contactSheets()
{
    // Groups the images by folder and moves any image 300 px or wider to one large sheet; @2x
    // variants and the fonts folder are skipped.
    QMap<QString, QStringList> byFolder;
    // Walks the whole resource tree recursively for .png files.
    QDirIterator it(QStringLiteral(":/"), {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (p.contains(QLatin1String("@2x")) || p.startsWith(QLatin1String(":/fonts")))
            continue;
        // The folder is the path between the root and the file name: :/main/disabled/x.png gives
        // main/disabled, saved as skin-main-disabled.
        QString folder = p.section(QLatin1Char('/'), 1, -2);
        if (QImage(p).width() >= 300)
            byFolder[QStringLiteral("large")].append(p);
        else
            byFolder[folder.replace(QLatin1Char('/'), QLatin1Char('-'))].append(p);
    }
    for (auto f = byFolder.begin(); f != byFolder.end(); ++f) {
        QStringList paths = f.value();
        paths.sort();
        // Large sheets have 4 columns of 420 px; the others have 8 columns of 200 px.
        const int columns = f.key() == QLatin1String("large") ? 4 : 8;
        const int cellW = f.key() == QLatin1String("large") ? 420 : 200;
        int rowH = 0, y = 10, col = 0;
        QList<QPair<QString, QPoint>> place;
        int maxH = 0;
        for (const QString &p : paths) {
            const QSize s = QImage(p).size();
            place.append({p, QPoint(10 + col * cellW, y)});
            // A row is as tall as its tallest image plus 24 px for the caption; a full row moves y
            // down by that height plus 10.
            rowH = qMax(rowH, s.height() + 24);
            if (++col == columns) {
                col = 0;
                y += rowH + 10;
                rowH = 0;
            }
            // Updated for every image, so it covers a partly filled last row; after a full row it
            // is y + 10.
            maxH = y + rowH + 10;
        }
        QImage img(QSize(columns * cellW + 20, maxH) * scale, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(scale);
        img.fill(QColor(0x14, 0x14, 0x14));
        QPainter painter(&img);
        for (const auto &pl : place) {
            const QSize s = QImage(pl.first).size();
            // Images are painted at their 1x size whatever the run's scale.
            icon(painter, pl.first, QRect(pl.second, s));
            text(painter, QRect(pl.second.x(), pl.second.y() + s.height() + 2, cellW - 10, 18),
                 pl.first.section(QLatin1Char('/'), -1), 10, QColor(0x8a, 0x8a, 0x8a), "Montserrat",
                 Qt::AlignLeft | Qt::AlignVCenter);
        }
        painter.end();
        saveImage(img, QStringLiteral("skin-%1").arg(f.key()));
    }
}

// The timeline in the main window's look over generated files of 30 s, 120 s and 3700 s
// (with two seconds of silence at 10 s), at the full view and at one frame per bar. The
// files are made once with sox in OUTDIR/media.
void timelines()
{
    // Generated media are kept in OUTDIR/media and reused across runs, so only missing files are
    // made.
    const QString media = outDir + QStringLiteral("/media");
    QDir().mkpath(media);
    struct File {
        int seconds;
        int rate; // low for the long file, whose samples the waveform keeps in memory
    };
    for (const File f : {File{30, 48000}, File{120, 48000}, File{3700, 4000}}) {
        // For example tremolo-30s-48000.wav.
        const QString path = QStringLiteral("%1/tremolo-%2s-%3.wav").arg(media).arg(f.seconds).arg(f.rate);
        if (!QFile::exists(path)) {
            // Synthesises seconds - 2 of a tremolo tone and pads 2 s of silence at 10 s, so the
            // file reaches its full length. If the external tool fails, that file is skipped.
            const int code = QProcess::execute(
                QStringLiteral("sox"),
                {QStringLiteral("-D"), QStringLiteral("-n"), QStringLiteral("-r"), QString::number(f.rate),
                 QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), path,
                 QStringLiteral("synth"), QString::number(f.seconds - 2), QStringLiteral("sine"),
                 QStringLiteral("300"), QStringLiteral("tremolo"), QStringLiteral("0.1"), QStringLiteral("90"),
                 QStringLiteral("vol"), QStringLiteral("0.8"), QStringLiteral("pad"), QStringLiteral("2@10")});
            if (code != 0) {
                std::fprintf(stderr, "gallery: sox failed for %s\n", qPrintable(path));
                continue;
            }
        }
        // Each file gets its own processor and timeline, destroyed at the end of the iteration.
        AudioProcessor processor;
        // Opens the source, builds the graph and pauses, in that order; any failure skips the file
        // and prints the processor's error.
        if (!processor.openSource(path, true, false) || !processor.buildGraph(false, true, false, false) ||
            !processor.pause()) {
            std::fprintf(stderr, "gallery: cannot open %s: %s\n", qPrintable(path),
                         qPrintable(processor.lastError()));
            continue;
        }
        double seconds = 0;
        const qint64 frames = processor.duration(&seconds);
        MainWaveform w;
        w.setColors(QColor(255, 203, 102), QColor(20, 20, 20));
        w.setBarGeometry(1, 0);
        w.resize(1280, 240);
        w.show();
        w.setSources(&processor);
        for (const bool deep : {false, true}) {
            // The full view spreads all frames over the visible bars; the deep view shows one
            // frame per bar.
            const double fpb = deep ? 1 : double(frames / w.visibleBarCount());
            // The deep view starts 600 bars before the 30 s file's silence at 10 s: it shows
            // the outline and the silence that breaks it.
            const qint64 start = w.setView(deep ? frames / 3 - 600 : 0, fpb);
            // setView returns the start it settled on, and the playhead goes 400 bars past it. For
            // the 30 s file at 48 kHz, frames / 3 is 480,000 frames, the 10 s mark.
            w.setPlayhead(start + qint64(fpb * 400));
            // The peaks arrive in two-second chunks; the picture is done when it has drawn
            // every peak of its view.
            QElapsedTimer t;
            t.start();
            // Repaints every 50 ms until the outline is complete, giving up after 60 s.
            do {
                wait(50);
                w.grab();
            } while (!w.outlineComplete() && t.elapsed() < 60000);
            save(&w, QStringLiteral("timeline-%1s-%2").arg(f.seconds).arg(deep ? QStringLiteral("deep")
                                                                               : QStringLiteral("full")));
        }
        w.setSources(nullptr); // before the processor it reads
    }
}

} // namespace

// Without the scale variable, main acts as the parent: it starts this program twice, at scale
// factors 1 and 2 on the offscreen platform, forwards their output and returns how many runs
// failed. With the variable set, it draws every sheet at that scale.
int main(int argc, char *argv[])
{
    const QByteArray child = qgetenv("MIRELUNE_GALLERY_SCALE");
    if (child.isEmpty()) {
        QCoreApplication app(argc, argv);
        int failed = 0;
        // Each child inherits the full environment plus the scale factor, the offscreen platform
        // and the variable that marks it as a child.
        for (const char *factor : {"1", "2"}) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(factor));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.insert(QStringLiteral("MIRELUNE_GALLERY_SCALE"), QLatin1String(factor));
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::ForwardedChannels);
            // The child gets the same program and the arguments without the program name, so
            // OUTDIR passes through.
            p.start(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
            // A child that exits with a non-zero code, or is still running after two minutes,
            // counts as failed.
            if (!p.waitForFinished(120000) || p.exitCode() != 0)
                ++failed;
        }
        // 0 when both runs succeed.
        return failed;
    }
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // The variable holds 1 or 2, as set by the parent.
    scale = child.toInt();
    // Resources and the editor creators are set up before the first widget is built.
    Resources::init();
    EditorPanels::registerCreator();
    // OUTDIR is the first argument, or gallery under the current directory; mkpath creates it
    // together with any missing parents.
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    QDir().mkpath(outDir);

    buttons();
    sampleButtons();
    customButtons();
    fields();
    knobs();
    sliders();
    meters();
    messageBoxes();
    editorPanels();
    // Every overlay for the denoise and leveller panels; the third folder is painted plain only.
    for (const Overlay o : {Overlay::None, Overlay::Tips, Overlay::Cover}) {
        editorPanel(QStringLiteral("denoise"), QStringLiteral("Hushwell 2"), QColor(240, 110, 26), QColor(244, 241, 207), o);
        editorPanel(QStringLiteral("gainsteady"), QStringLiteral("Gainsteady"), QColor(171, 60, 61), QColor(220, 217, 190), o);
    }
    editorPanel(QStringLiteral("reverbane"), QStringLiteral("Reverbane 2"), QColor(245, 166, 35), QColor(234, 234, 234));
    editorOverlays();
    mainWindow();
    chrome();
    waveforms();
    strips();
    // Runs after the widget sheets; it may start the external tool and waits up to 60 s per view.
    timelines();
    contactSheets();
    std::printf("gallery: written to %s at %dx\n", qPrintable(outDir), scale);
    return 0;
}
