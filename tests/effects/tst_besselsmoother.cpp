#include "effects/besselsmoother.h"

#include <QtTest>

#include <cmath>
#include <complex>

namespace {

// |H| of the smoother's section at f Hz, from its own coefficients.
double magnitude(const BesselSmoother &s, double f, int rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / rate);
    if (s.order() == 1)
        return std::abs(s.b0() * (1.0 + z1) / (1.0 + s.a1() * z1));
    return std::abs(s.b0() * (1.0 + z1) * (1.0 + z1) / (1.0 + s.a1() * z1 + s.a2() * z1 * z1));
}

// The frequency where |H| falls through 1/sqrt(2); |H| falls monotonically for both orders.
double minus3dB(const BesselSmoother &s, int rate)
{
    double lo = 0.0, hi = rate * 0.5;
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        (magnitude(s, mid, rate) > M_SQRT1_2 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

bool closeRelative(double got, double want, double tolerance)
{
    return std::abs(got - want) <= tolerance * std::abs(want);
}

} // namespace

class TestBesselSmoother : public QObject
{
    Q_OBJECT

private slots:
    void coefficients_data();
    void coefficients();
    void unitGainAtDc_data();
    void unitGainAtDc();
    void halfPowerPoint_data();
    void halfPowerPoint();
};

void TestBesselSmoother::coefficients_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<double>("timeMs");
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("a1");
    QTest::addColumn<double>("a2");
    QTest::addColumn<double>("b0");
    QTest::addColumn<int>("delay");
    // Reference values of the unrenormalised Bessel design; b0 is only known to 7 digits.
    QTest::newRow("order 1 at 40 ms and 44.1 kHz") << 1 << 40.0 << 44100 << -0.998220636 << 0.0 << 0.0 << 459;
    QTest::newRow("order 1 at 400 ms and 44.1 kHz") << 1 << 400.0 << 44100 << -0.999821921 << 0.0 << 0.0 << 4586;
    QTest::newRow("order 2 at 40 ms and 44.1 kHz") << 2 << 40.0 << 44100 << -1.994661912 << 0.994671402 << 2.372490e-06 << 459;
    QTest::newRow("order 1 at 40 ms and 48 kHz") << 1 << 40.0 << 48000 << -0.998365091 << 0.0 << 0.0 << 499;
    QTest::newRow("order 1 at 400 ms and 48 kHz") << 1 << 400.0 << 48000 << -0.999836389 << 0.0 << 0.0 << 4992;
    QTest::newRow("order 2 at 40 ms and 48 kHz") << 2 << 40.0 << 48000 << -1.995095276 << 0.995103289 << 2.003057e-06 << 499;
    QTest::newRow("order 2 at 40 ms and 32 kHz rounds 332.8 up") << 2 << 40.0 << 32000 << 0.0 << 0.0 << 0.0 << 333;
}

void TestBesselSmoother::coefficients()
{
    QFETCH(int, order);
    QFETCH(double, timeMs);
    QFETCH(int, rate);
    QFETCH(double, a1);
    QFETCH(double, a2);
    QFETCH(double, b0);
    QFETCH(int, delay);
    const BesselSmoother s(order, timeMs, rate);
    QCOMPARE(s.order(), order);
    QCOMPARE(s.delay(), delay);
    // The reference values carry 9 decimals: 1e-8 relative is their last digit.
    if (a1 != 0.0) {
        QVERIFY2(closeRelative(s.a1(), a1, 1e-8), qPrintable(QString::number(s.a1(), 'g', 12)));
        if (order == 1)
            QVERIFY(closeRelative(s.pole(), -a1, 1e-8));
    }
    if (a2 != 0.0)
        QVERIFY2(closeRelative(s.a2(), a2, 1e-8), qPrintable(QString::number(s.a2(), 'g', 12)));
    // b0 is given to 7 significant digits.
    if (b0 != 0.0)
        QVERIFY2(closeRelative(s.b0(), b0, 5e-7), qPrintable(QString::number(s.b0(), 'g', 12)));
}

void TestBesselSmoother::unitGainAtDc_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<double>("timeMs");
    QTest::addColumn<int>("rate");
    QTest::newRow("order 1, 40 ms, 44.1 kHz") << 1 << 40.0 << 44100;
    QTest::newRow("order 2, 40 ms, 44.1 kHz") << 2 << 40.0 << 44100;
    QTest::newRow("order 1, 400 ms, 96 kHz") << 1 << 400.0 << 96000;
    QTest::newRow("order 2, 40 ms, 192 kHz") << 2 << 40.0 << 192000;
}

void TestBesselSmoother::unitGainAtDc()
{
    QFETCH(int, order);
    QFETCH(double, timeMs);
    QFETCH(int, rate);
    const BesselSmoother s(order, timeMs, rate);
    // Double-precision coefficients near z = 1: the sum 1 + a1 + a2 keeps about 10 digits.
    QVERIFY(std::abs(magnitude(s, 0.0, rate) - 1.0) < 1e-9);
    QVERIFY(magnitude(s, rate * 0.5, rate) < 1e-9);
}

void TestBesselSmoother::halfPowerPoint_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<double>("timeMs");
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("tolerance");
    // Order 1 is pre-warped to the cutoff itself. Order 2 keeps the polynomial's own
    // scale: |H(jw)|^2 = 9 / ((3 - w^2)^2 + 9 w^2) halves at w = 1.36165, so 17.0206 Hz
    // (a magnitude-normalised design would give 12.5 Hz there).
    QTest::newRow("order 1 at 40 ms: the 12.5 Hz cutoff") << 1 << 40.0 << 12.5 << 1e-6;
    QTest::newRow("order 1 at 400 ms: the 1.25 Hz cutoff") << 1 << 400.0 << 1.25 << 1e-6;
    QTest::newRow("order 2 at 40 ms: 1.3617 times the cutoff") << 2 << 40.0 << 17.0206 << 1e-3;
}

void TestBesselSmoother::halfPowerPoint()
{
    QFETCH(int, order);
    QFETCH(double, timeMs);
    QFETCH(double, hz);
    QFETCH(double, tolerance);
    const BesselSmoother s(order, timeMs, 44100);
    QCOMPARE(s.cutoff(), 500.0 / timeMs);
    const double got = minus3dB(s, 44100);
    QVERIFY2(std::abs(got - hz) < tolerance, qPrintable(QString::number(got, 'f', 6)));
}

QTEST_APPLESS_MAIN(TestBesselSmoother)
#include "tst_besselsmoother.moc"
