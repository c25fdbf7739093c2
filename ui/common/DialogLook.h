// The shared look of the titled dialogs: frameless translucent window, a
// painted rounded face and a 44-pixel title strip across the top.
#pragma once

#include <QString>

#include <functional>

class QEvent;
class QWidget;
class TypeBar;

namespace dialoglook {

constexpr int kStripHeight = 44;

// White strip with the title in #181818 at 14 px.
extern const char* const kWhiteStripStyle;

// Window flags Qt::Dialog | Qt::FramelessWindowHint, translucent background.
void makeFrameless(QWidget* dialog);
// Creates the strip on the dialog, sized to its width, with style and title.
TypeBar* addTitleStrip(QWidget* dialog, const QString& title, const char* style = kWhiteStripStyle);
// Keeps the strip across the top after a resize.
void placeTitleStrip(TypeBar* strip, QWidget* dialog);
// Rounded rectangle of radius 3 over the whole widget in RGB 238, 238, 238.
void paintFace(QWidget* dialog);
// A label that works as a link: the pointing hand while the mouse is over it,
// `open` on a press of any button. True when the event was one of those.
bool linkLabelEvent(QWidget* dialog, QEvent* event, const std::function<void()>& open);

}  // namespace dialoglook
