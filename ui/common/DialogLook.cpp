/*
 * Gives a dialog its common look. A dialog calls makeFrameless and addTitleStrip while it is set
 * up, placeTitleStrip when its size changes and paintFace when it paints; no state is kept between
 * the calls.
 */
#include "ui/common/DialogLook.h"

#include "ui/common/TypeBar.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace dialoglook {

const char* const kWhiteStripStyle =
    "QWidget#type_bar{ background-color:#ffffff;font:14px;} \n"
    "QLabel#file_path_label_{  background-color:#ffffff; color:#181818;font:14px;}";

// Qt hides a visible widget when its window flags change, so this belongs before the first show.
// The translucent background leaves the corners outside the painted face clear.
void makeFrameless(QWidget* dialog) {
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setAttribute(Qt::WA_TranslucentBackground);
}

TypeBar* addTitleStrip(QWidget* dialog, const QString& title, const char* style) {
    auto* strip = new TypeBar(dialog);
    placeTitleStrip(strip, dialog);
    strip->setStyleSheet(style);
    strip->setTitle(title);
    return strip;
}

void placeTitleStrip(TypeBar* strip, QWidget* dialog) {
    if (!strip) return;
    strip->resize(dialog->width(), kStripHeight);
    strip->move(0, 0);
}

// Qt allows painting on a widget only during its paint event, so call this from there.
void paintFace(QWidget* dialog) {
    QPainter painter(dialog);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    QPainterPath face;
    face.addRoundedRect(QRectF(dialog->rect()), 3, 3);
    painter.fillPath(face, QColor(238, 238, 238));
}

bool linkLabelEvent(QWidget* dialog, QEvent* event, const std::function<void()>& open) {
    switch (event->type()) {
    case QEvent::Enter:
        // The cursor is set on the whole dialog.
        dialog->setCursor(Qt::PointingHandCursor);
        return true;
    case QEvent::Leave:
        dialog->setCursor(Qt::ArrowCursor);
        return true;
    case QEvent::MouseButtonPress:
        open();
        return true;
    default:
        return false;
    }
}

}  // namespace dialoglook
