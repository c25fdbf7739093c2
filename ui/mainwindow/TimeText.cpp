/*
 * Turns milliseconds into clock text by first reducing them to a time of day.
 */
#include "ui/mainwindow/TimeText.h"

namespace {
constexpr qint64 kDayMs = 24LL * 3600 * 1000;
}

QString formatPlayTime(qint64 ms) {
    qint64 t = ms % kDayMs;
    // The remainder keeps the sign of ms, so -1000 becomes 86,399,000 and shows "23:59:59".
    if (t < 0) t += kDayMs;
    t /= 1000;
    return QString("%1:%2:%3")
        .arg(t / 3600, 2, 10, QChar('0'))
        .arg(t / 60 % 60, 2, 10, QChar('0'))
        .arg(t % 60, 2, 10, QChar('0'));
}

QString bubbleTimeText(qint64 durationMs, double percent) {
    const QString text = formatPlayTime(static_cast<qint64>(durationMs * percent));
    // Drops "00:", so "00:01:05" becomes "01:05".
    return text.startsWith("00") ? text.mid(3) : text;
}
