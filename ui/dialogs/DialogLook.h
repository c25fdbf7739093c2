// The shared look of the titled dialogs: frameless translucent window, a
// painted rounded face and a 44-pixel title strip across the top.
#pragma once

#include <QString>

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

// Full path of a file in the per-user configuration folder, built on every use.
QString configFilePath(const QString& name);

}  // namespace dialoglook
