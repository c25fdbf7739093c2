// The outside feedback program beside the player and its command line:
// mode "0" first start, "1" user feedback, "2" crash report.
#pragma once

#include <QString>
#include <QStringList>

inline constexpr const char kProductName[] = "KavoPlay";
inline constexpr const char kProductVersion[] = "2.0.5";

// mode, product name, version, locale, then the mode's own arguments
// (mode "2": newest dump, newest log, screenshot).
QStringList feedbackArguments(const QString& mode, const QString& locale,
                              const QStringList& extra = {});

// Starts the program detached when it exists in the application folder.
// Nobody waits for it; the result only says whether it was started.
bool startFeedbackProgram(const QStringList& arguments);
