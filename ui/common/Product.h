// The product's name and version, as this build hands them to outside
// programs and shows them, and the feedback program's command line.
#pragma once

#include <QString>
#include <QStringList>

namespace kvproduct {

// Passed to the updater and the feedback program; the message boxes' title.
inline constexpr const char kName[] = "KavoPlay";
// This build's version as the updater and the feedback program receive it.
inline constexpr const char kVersion[] = "2.0.5";
// The about box names a later version than the one handed to the helper
// programs; both stay as shipped.
inline constexpr const char kShownVersion[] = "2.0.6";

// "KavoPlay (V2.0.6)", as the about box shows it (not translated).
QString versionText();

// The feedback program's first argument: "0", "1" and "2" in this order.
enum class FeedbackMode { FirstStart, UserFeedback, CrashReport };

// mode, product name, version, locale, then the mode's own arguments
// (a crash report: newest dump, newest log, screenshot).
QStringList feedbackArguments(FeedbackMode mode, const QString& locale, const QStringList& extra = {});

// Starts the program detached when it exists in the application folder.
// Nobody waits for it; the result only says whether it was started.
bool startFeedbackProgram(const QStringList& arguments);

}  // namespace kvproduct
