// Why a per-user file could not be made or written, in terms the user can act
// on: the disk has no room left, or (anything else) the rights on the file or
// its folder. A full disk is never reported as a matter of access rights.
#pragma once

class QFileDevice;
class QString;

namespace kvfiles {

// After a failed open, write, flush or commit of `file`.
bool outOfSpace(const QFileDevice& file);
// For the errno of a failed system call (mkdir, open).
bool outOfSpace(int error);

// "<path>: <the system's reason>", for the log.
QString describeFailure(const QFileDevice& file);

}  // namespace kvfiles
