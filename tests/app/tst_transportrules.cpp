// The rules behind the main window's preview controls, as plain values: the zoom law,
// the scroll bar's steps over files of any length, the divider's stretch, the clock text
// and the buffering warning's series.

// ctest: LIBS effects

#include "app/bufferingwarning.h"
#include "app/mainwindow.h"

#include <QtTest>

#include <climits>

class TestTransportRules : public QObject
{
    Q_OBJECT

private slots:
    // Files by length and rate, over a timeline of `viewBars` bars left of the dB scale
    // (the window's slider spans 1 .. frames / all bars, the widget's count being 4 more).
    void zoomLaw_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("viewBars");
        QTest::addRow("4 s at 44.1 kHz, 1231 bars") << 4.0 << 44100 << 1231;
        QTest::addRow("4 s at 44.1 kHz, 800 bars") << 4.0 << 44100 << 800;
        QTest::addRow("20 s at 48 kHz") << 20.0 << 48000 << 1231;
        QTest::addRow("an hour at 48 kHz") << 3600.0 << 48000 << 1851;
        QTest::addRow("25 hours at 192 kHz") << 90000.0 << 192000 << 1851;
        QTest::addRow("a fifteenth of a second") << 1.0 / 15 << 48000 << 1231;
        QTest::addRow("a thirtieth of a second") << 1.0 / 30 << 48000 << 500;
        QTest::addRow("just more frames than bars") << 1300.0 / 48000 << 48000 << 1231;
        QTest::addRow("fewer frames than bars") << 100.0 / 48000 << 48000 << 1231;
        QTest::addRow("one frame") << 1.0 / 48000 << 48000 << 1231;
    }

    void zoomLaw()
    {
        QFETCH(double, seconds);
        QFETCH(int, rate);
        QFETCH(int, viewBars);
        const qint64 frames = qint64(std::llround(seconds * rate));
        const int maximum = int(std::max<qint64>(1, frames / (viewBars + 4)));
        auto at = [&](int v) { return MainWindow::zoomFramesPerBar(v, 1, maximum, seconds, frames, viewBars); };
        // At the minimum the whole file fits, with less than a bar's worth to spare.
        const qint64 whole = at(1);
        QVERIFY2(whole * viewBars >= frames, qPrintable(QString::number(whole)));
        QVERIFY(whole == 1 || (whole - 1) * viewBars < frames);
        // A slider with a single value can only show the whole file.
        QCOMPARE(at(maximum), maximum > 1 ? 1 : int(whole));
        // Never zooming out as the value rises; every value on short sliders, a sample of
        // a thousand on long ones.
        const int stride = std::max(1, maximum / 1000);
        int last = int(whole);
        for (int v = 1; v <= maximum; v += stride) {
            const int f = at(v);
            QVERIFY2(f >= 1 && f <= last, qPrintable(QStringLiteral("%1 at %2 after %3").arg(f).arg(v).arg(last)));
            last = f;
        }
        // Values outside the slider's range are taken at its ends.
        QCOMPARE(at(0), int(whole));
        QCOMPARE(at(maximum + 1), at(maximum));
    }

    // Halfway along, a long file is zoomed in by orders of magnitude, not a few bars.
    void zoomFallsGeometrically()
    {
        const double seconds = 3600;
        const qint64 frames = 3600LL * 48000;
        const int maximum = int(frames / 1855);
        const int whole = MainWindow::zoomFramesPerBar(1, 1, maximum, seconds, frames, 1851);
        const int half = MainWindow::zoomFramesPerBar(maximum / 2, 1, maximum, seconds, frames, 1851);
        QVERIFY2(half < whole / 50 && half > 1, qPrintable(QStringLiteral("%1 of %2").arg(half).arg(whole)));
    }

    void scrollRange_data()
    {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<int>("perBar");
        QTest::addColumn<int>("bars");
        QTest::addRow("the whole file in view") << qint64(176400) << 144 << 1235;
        QTest::addRow("20 s at 10 frames per bar") << qint64(960000) << 10 << 1235;
        QTest::addRow("a view ending inside a bar") << qint64(960007) << 10 << 1235;
        QTest::addRow("12.4 h at 48 kHz, one frame per bar") << qint64(2147483648LL + 48000) << 1 << 1235;
        QTest::addRow("25 h at 192 kHz, one frame per bar") << qint64(90000LL * 192000) << 1 << 1855;
        QTest::addRow("25 h at 192 kHz, 100 frames per bar") << qint64(90000LL * 192000) << 100 << 1855;
    }

    // The value stays within an int, its steps are whole bars, the maximum shows the last
    // frame at the view's end, and a first frame maps to a value and back.
    void scrollRange()
    {
        QFETCH(qint64, frames);
        QFETCH(int, perBar);
        QFETCH(int, bars);
        const MainWindow::ScrollRange r = MainWindow::scrollRange(frames, perBar, bars);
        const qint64 view = qint64(perBar) * bars;
        QCOMPARE(r.lastFirst, std::max<qint64>(0, frames - view));
        QVERIFY(r.maximum >= 0 && r.maximum <= INT_MAX);
        QCOMPARE(r.unit % perBar, qint64(0));
        if (frames - view <= qint64(INT_MAX) * perBar)
            QCOMPARE(r.unit, qint64(perBar));
        QCOMPARE(r.firstFrame(r.maximum), r.lastFirst);
        QCOMPARE(r.firstFrame(0), qint64(0));
        QCOMPARE(r.value(r.lastFirst), r.maximum);
        if (r.maximum > 1) {
            QVERIFY(r.firstFrame(r.maximum - 1) < r.lastFirst);
            QCOMPARE(r.value(r.firstFrame(r.maximum - 1)), r.maximum - 1);
        }
        QCOMPARE(r.pageStep, int(std::max<qint64>(1, view / r.unit)));
    }

    void dividerStretch_data()
    {
        QTest::addColumn<int>("pane");
        QTest::addColumn<int>("waveform");
        QTest::addColumn<int>("paneStretch");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("stretch");
        QTest::addRow("no travel") << 200 << 200 << 100 << 0 << 100;
        QTest::addRow("up past the pane's height") << 200 << 200 << 100 << -250 << 200;
        QTest::addRow("up by exactly the pane's height") << 200 << 200 << 100 << -200 << 200;
        QTest::addRow("an audio file's pane") << 200 << 200 << 0 << 50 << 40;
        QTest::addRow("down by 50") << 200 << 200 << 100 << 50 << 60;
        QTest::addRow("down by 100: at the floor") << 200 << 200 << 100 << 100 << 40;
        QTest::addRow("up by 40") << 200 << 200 << 100 << -40 << 150;
        QTest::addRow("a pane of one pixel") << 1 << 400 << 100 << -3 << 200;
    }

    void dividerStretch()
    {
        QFETCH(int, pane);
        QFETCH(int, waveform);
        QFETCH(int, paneStretch);
        QFETCH(int, delta);
        QFETCH(int, stretch);
        QCOMPARE(MainWindow::waveformStretch(pane, waveform, paneStretch, delta), stretch);
    }

    void clockText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::addRow("the start") << 0.0 << "00:00:00";
        QTest::addRow("just short of a minute") << 59.999 << "00:00:59";
        QTest::addRow("10.01 s") << 10.01 << "00:00:10";
        QTest::addRow("80 minutes") << 4800.0 << "01:20:00";
        QTest::addRow("just short of a day") << 86399.999 << "23:59:59";
        QTest::addRow("a day wraps") << 86400.0 << "00:00:00";
        QTest::addRow("25 hours") << 90000.0 << "01:00:00";
        QTest::addRow("74.6 hours") << 268435.5 << "02:33:55";
    }

    void clockText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(MainWindow::clockText(seconds), text);
    }

    // A series of "progress@ms" reports while playing ("!" marks a report while not
    // playing, "reset" a stop of playback), and after each whether the warning shows and
    // the text then; "-" where a report changes no text.
    void bufferingWarning_data()
    {
        QTest::addColumn<QString>("series");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("texts");
        QTest::addRow("fast filling shows nothing") << "0.2@0 0.5@100 0.9@200" << "0 0 0" << "20% 50% 90%";
        QTest::addRow("slow filling shows the rising share and hides when full")
            << "0.2@0 0.3@1000 0.35@2000 1.01@3000" << "0 1 1 0" << "20% 30% 35% 35%";
        QTest::addRow("a pace of exactly a second shows nothing") << "0.5@0 1.0@500" << "0 0" << "50% 100%";
        QTest::addRow("a step too small to time waits for the next")
            << "0.2@0 0.2005@900 0.3@1100" << "0 0 1" << "20% 20% 30%";
        QTest::addRow("decided once per measurement") << "0.2@0 0.5@100 0.55@2000" << "0 0 0" << "20% 50% 55%";
        QTest::addRow("reports while not playing are ignored") << "0.2@0 !0.3@5000 0.9@5100" << "0 0 1"
                                                               << "20% 20% 90%";
        QTest::addRow("full hides even when not playing") << "0.2@0 0.3@1000 !1.5@1100" << "0 1 0" << "20% 30% 30%";
        // A pause between two reports is no slow buffering: the next play measures afresh.
        QTest::addRow("a stop ends the measurement") << "0.2@0 reset 0.25@60000 0.6@60100" << "0 0 0 0"
                                                     << "20% 20% 25% 60%";
    }

    void bufferingWarning()
    {
        QFETCH(QString, series);
        QFETCH(QString, shown);
        QFETCH(QString, texts);
        const QStringList steps = series.split(QLatin1Char(' '));
        const QStringList visible = shown.split(QLatin1Char(' '));
        const QStringList labels = texts.split(QLatin1Char(' '));
        QCOMPARE(visible.size(), steps.size());
        BufferingWarning w;
        for (int i = 0; i < steps.size(); ++i) {
            QString step = steps[i];
            if (step == QLatin1String("reset")) {
                w.reset();
            } else {
                const bool active = !step.startsWith(QLatin1Char('!'));
                step.remove(QLatin1Char('!'));
                const QStringList parts = step.split(QLatin1Char('@'));
                w.report(parts[0].toDouble(), parts[1].toLongLong(), active);
            }
            QVERIFY2(w.visible() == (visible[i] == QLatin1String("1")), qPrintable(steps[i]));
            QCOMPARE(w.text(), labels[i]);
        }
    }
};

QTEST_MAIN(TestTransportRules)
#include "tst_transportrules.moc"
