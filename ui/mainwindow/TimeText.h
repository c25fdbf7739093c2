// Time texts of the bottom bar and the time bubble.
#pragma once

#include <QString>
#include <QtGlobal>

// "hh:mm:ss" of a time of day: a day or more wraps around (65,000 ms -> "00:01:05").
QString formatPlayTime(qint64 ms);
// The time under the hovered fraction of the progress slider; hours are left
// out while they are "00".
QString bubbleTimeText(qint64 durationMs, double percent);
