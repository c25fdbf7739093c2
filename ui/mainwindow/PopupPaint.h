// Painting shared by the pop-ups and menus: a rounded bubble with a downward
// arrow at the bottom centre, row highlights with rounded ends, row texts.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPalette>
#include <QRect>

class QAction;
class QPainter;
class QWidget;

// Body from (left, top) to (w, h + top - ah) with corners of radius r; the
// arrow's base lies on the body's bottom edge, its tip at (w/2, h + top).
QPainterPath bubblePath(const QRect& rect, int r, int aw, int ah);
// A rectangle with only its top (or bottom) corners rounded by r.
QPainterPath topRoundedPath(const QRect& rect, int r);
QPainterPath bottomRoundedPath(const QRect& rect, int r);

// Fills the bubble over the whole widget (corner radius 4), antialiased.
void paintBubble(QWidget* widget, int arrowWidth, int arrowHeight, const QColor& colour);

// A menu row's text, drawn as enabled: checked rows in (255, 226, 0),
// disabled ones in (100, 100, 100), others in the pen colour of the style sheet.
void drawMenuRowText(QWidget* menu, QPainter* painter, const QAction* action, const QRect& rect, int alignment);
