// The Qt side of crash handling, run in the crash-helper process.
#pragma once

#include <QString>

// Absolute path of the newest "dmp", "txt" or "jpg" file in the folder (by the
// modification time's date, then its time of day, in whole seconds; the first
// in name order wins a tie), or an empty text.
QString findNewestFile(const QString& folder);

// Grabs the whole desktop into Screen/G_yyyyMMdd_hhmmss.jpg of the per-user
// folder. Returns the path, or an empty text when the grab was empty.
QString grabScreenToFile();
