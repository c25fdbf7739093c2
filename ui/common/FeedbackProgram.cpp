/*
 * Puts together the command line of the outside feedback program and starts it detached, returning
 * false without an attempt when its path names no file.
 */
#include "ui/common/FeedbackProgram.h"

#include "platform/kv_apppaths.h"

#include <QFileInfo>
#include <QProcess>

QStringList feedbackArguments(const QString& mode, const QString& locale, const QStringList& extra) {
    return QStringList{mode, QLatin1String(kProductName), QLatin1String(kProductVersion), locale} + extra;
}

bool startFeedbackProgram(const QStringList& arguments) {
    const QString program = kvplatform::helperProgramPath(kvplatform::kFeedbackProgram);
    if (!QFileInfo(program).isFile()) return false;
    return QProcess::startDetached(program, arguments);
}
