/*
 * Turns the product constants into the about text and the feedback command line, and launches the
 * feedback program detached.
 */
#include "ui/common/Product.h"

#include "platform/kv_apppaths.h"

#include <QFileInfo>
#include <QProcess>

namespace kvproduct {

QString versionText() { return QStringLiteral("%1 (V%2)").arg(QLatin1String(kName), QLatin1String(kShownVersion)); }

QStringList feedbackArguments(FeedbackMode mode, const QString& locale, const QStringList& extra) {
    const char* code = mode == FeedbackMode::FirstStart ? "0" : mode == FeedbackMode::UserFeedback ? "1" : "2";
    return QStringList{QLatin1String(code), QLatin1String(kName), QLatin1String(kVersion), locale} + extra;
}

bool startFeedbackProgram(const QStringList& arguments) {
    const QString program = kvplatform::helperProgramPath(kvplatform::kFeedbackProgram);
    // A missing helper gives false before any process is attempted; a folder of that name fails
    // too, since a regular file is required.
    if (!QFileInfo(program).isFile()) return false;
    return QProcess::startDetached(program, arguments);
}

}  // namespace kvproduct
