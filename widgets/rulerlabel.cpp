/*
 * Formats a ruler time by rounding it to whole units of the shown decimals, then splitting the
 * whole seconds into fields chosen by the file's duration.
 */
#include "widgets/rulerlabel.h"

#include <QtGlobal>

QString rulerLabel(double seconds, double duration, int decimals)
{
    decimals = qBound(0, decimals, 3);
    qint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    // At two decimals 12.346 s becomes 1235 units: 12 whole seconds and the fraction ".35".
    const qint64 units = qRound64(qMax(0.0, seconds) * scale);
    const qint64 whole = units / scale;
    QString fraction;
    if (decimals > 0)
        fraction = QStringLiteral(".%1").arg(units % scale, decimals, 10, QLatin1Char('0'));
    auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (duration > 3600)
        return QStringLiteral("%1:%2:%3").arg(two(whole / 3600), two(whole / 60 % 60), two(whole % 60)) +
               fraction;
    if (duration > 60)
        return QStringLiteral("%1:%2").arg(two(whole / 60), two(whole % 60)) + fraction;
    return QString::number(whole) + fraction + QLatin1Char('s');
}
