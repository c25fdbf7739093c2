/*
 * Builds the outlines that pop-ups and menus fill, and draws menu row text. The path builders keep
 * no state and only return geometry; paintBubble fills one of them with a painter on the widget
 * itself, so it has to run within that widget's paint event. The builders measure x from 0, so the
 * rect passed in should start at left 0, as a widget's own rect does.
 */
#include "ui/mainwindow/PopupPaint.h"

#include <QAction>
#include <QPainter>
#include <QStyle>
#include <QWidget>

// Runs clockwise from the arrow's tip. For a 62 by 36 rect at the origin, aw 12 and ah 6 put the
// tip at (31, 36), bottom at 30 and the arrow's base from x 25 to 37.
QPainterPath bubblePath(const QRect& rect, int r, int aw, int ah) {
    const int l = rect.left(), t = rect.top(), w = rect.width(), h = rect.height();
    const int bottom = t + h - ah;
    QPainterPath path;
    path.moveTo(w / 2, t + h);
    path.lineTo(w / 2 - aw / 2, bottom);
    path.lineTo(r, bottom);
    // Arc angles count counter-clockwise from three o'clock, so 270 with a sweep of -90 goes from
    // the corner circle's bottom to its left side.
    path.arcTo(0, bottom - 2 * r, 2 * r, 2 * r, 270, -90);
    path.lineTo(l, t + r);
    path.arcTo(0, t, 2 * r, 2 * r, 180, -90);
    path.lineTo(w - r, t);
    path.arcTo(w - 2 * r, t, 2 * r, 2 * r, 90, -90);
    path.lineTo(w, bottom - r);
    path.arcTo(w - 2 * r, bottom - 2 * r, 2 * r, 2 * r, 0, -90);
    path.lineTo(w / 2 + aw / 2, bottom);
    path.closeSubpath();
    return path;
}

QPainterPath topRoundedPath(const QRect& rect, int r) {
    const int t = rect.top(), w = rect.width(), b = rect.top() + rect.height();
    QPainterPath path;
    path.moveTo(0, b);
    path.lineTo(0, t + r);
    path.arcTo(0, t, 2 * r, 2 * r, 180, -90);
    path.lineTo(w - r, t);
    path.arcTo(w - 2 * r, t, 2 * r, 2 * r, 90, -90);
    path.lineTo(w, b);
    path.closeSubpath();
    return path;
}

QPainterPath bottomRoundedPath(const QRect& rect, int r) {
    const int t = rect.top(), w = rect.width(), b = rect.top() + rect.height();
    QPainterPath path;
    path.moveTo(0, t);
    path.lineTo(w, t);
    path.lineTo(w, b - r);
    path.arcTo(w - 2 * r, b - 2 * r, 2 * r, 2 * r, 0, -90);
    path.lineTo(r, b);
    path.arcTo(0, b - 2 * r, 2 * r, 2 * r, 270, -90);
    path.closeSubpath();
    return path;
}

void paintBubble(QWidget* widget, int arrowWidth, int arrowHeight, const QColor& colour) {
    QPainter painter(widget);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    painter.fillPath(bubblePath(widget->rect(), 4, arrowWidth, arrowHeight), colour);
}

void drawMenuRowText(QWidget* menu, QPainter* painter, const QAction* action, const QRect& rect, int alignment) {
    QPalette pal = menu->palette();
    QPalette::ColorRole role = QPalette::NoRole;
    // Checked is tested first, so a row both checked and disabled gets the checked colour.
    if (action->isChecked()) {
        pal.setColor(QPalette::Text, QColor(255, 226, 0));
        role = QPalette::Text;
    } else if (!action->isEnabled()) {
        pal.setColor(QPalette::Text, QColor(100, 100, 100));
        role = QPalette::Text;
    }
    // With NoRole the style leaves the painter's pen as it is.
    menu->style()->drawItemText(painter, rect, alignment, pal, true, action->text(), role);
}
