#include "ui/common/FileFailure.h"

#include <QFileDevice>
#include <QString>

#include <cerrno>

namespace kvfiles {

namespace {
// The errors that mean "no room": the disk, the user's quota, or the largest
// file this process may write.
constexpr int kNoRoom[] = {ENOSPC, EDQUOT, EFBIG};
}  // namespace

bool outOfSpace(int error) {
    for (int e : kNoRoom)
        if (error == e) return true;
    return false;
}

bool outOfSpace(const QFileDevice& file) {
    // Qt keeps no errno, only the system's text for it.
    const QString reason = file.errorString();
    for (int e : kNoRoom)
        if (reason == qt_error_string(e)) return true;
    return false;
}

QString describeFailure(const QFileDevice& file) { return file.fileName() + ": " + file.errorString(); }

}  // namespace kvfiles
