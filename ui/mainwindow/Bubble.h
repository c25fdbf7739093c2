// Outlines shared by the painted pop-ups: a rounded bubble with a downward
// arrow at the bottom centre, and row highlights with rounded ends.
#pragma once

#include <QPainterPath>
#include <QRect>

// Body from (left, top) to (w, h + top - ah) with corners of radius r; the
// arrow's base lies on the body's bottom edge, its tip at (w/2, h + top).
QPainterPath bubblePath(const QRect& rect, int r, int aw, int ah);
// A rectangle with only its top (or bottom) corners rounded by r.
QPainterPath topRoundedPath(const QRect& rect, int r);
QPainterPath bottomRoundedPath(const QRect& rect, int r);
