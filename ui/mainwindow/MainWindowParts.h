// What the main window's source files share: sizes, timings and helpers.
// Private to the window's library.
#pragma once

#include <QByteArray>
#include <QString>

namespace mainwindow {

// The window's own colour, under and around the view.
constexpr unsigned kWindowColour = 0xff202020;
constexpr int kTitleBarHeight = 60;
constexpr int kBottomBarHeight = 61;
constexpr int kPlayListWidth = 300;
constexpr int kBottomBarHideMs = 2000;
// Shortest clip, and shortest run of a clip of unknown length, that plays
// again at its end (shorter ones rest on their last picture).
constexpr int kReplayFloorMs = 1000;
// The animated switch between projections.
constexpr int kViewEasing = 22;
constexpr float kViewSeconds = 2.0f;
// The automatic rotation: degrees per frame, and the idle time before it starts.
constexpr float kRotationSpeed = 0.1f;
constexpr float kRotationDelay = 1.0f;

// The landing page's logo.
constexpr const char* kLogoStyle = "QLabel#chose_drop_label_{image:url(:/images/logo.png); color:#888888;}";

inline bool isChineseLanguage(const QString& language) { return language == "zh_CN" || language == "zh_TCN"; }

inline QByteArray local8(const QString& s) { return s.toLocal8Bit(); }

}  // namespace mainwindow
