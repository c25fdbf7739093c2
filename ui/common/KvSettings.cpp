/*
 * Reads and writes the per-user settings: two INI files through QSettings and a one-line decoder
 * file. Writes to the INI files first pass readyToWrite, which keeps a copy of a damaged file or
 * forbids the write. The parse functions turn stored words into values, and several return nothing
 * for a word they do not know, so that the caller can choose. Some reads also write, since a
 * missing play setting is filled in with its default.
 */
#include "ui/common/KvSettings.h"

#include "base/Logger.h"
#include "platform/kv_apppaths.h"

#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QTextStream>

namespace kvsettings {

namespace {

// Whether every line is one Qt reads: blank, a comment, a "[section]" or a
// "key=value". Qt writes printable text only, so a control byte is damage too.
bool readsWhole(const QByteArray& bytes) {
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    while (p < end) {
        // Either line end character closes a line, so the pair \r\n only adds a blank line, which
        // passes.
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r') ++lineEnd;
        const char* first = p;
        while (first < lineEnd && (*first == ' ' || *first == '\t')) ++first;
        bool hasEquals = false, hasClose = false;
        for (const char* c = first; c < lineEnd; ++c) {
            const unsigned char u = static_cast<unsigned char>(*c);
            if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
            hasEquals = hasEquals || u == '=';
            hasClose = hasClose || u == ']';
        }
        // A line starting with '[' needs a ']' and any other needs a '='. So "[General" or a bare
        // "mode" marks the file as damaged, while ";note" passes.
        if (first < lineEnd && *first != ';' && !(*first == '[' ? hasClose : hasEquals)) return false;
        // After a last line without a line end this steps past end, which stops the loop.
        p = lineEnd + 1;
    }
    return true;
}

// Qt writes a settings file back from what it could parse, so a file it
// cannot read whole would lose the rest at the first write. Such a file is
// kept first, byte for byte, as "<file>.bad". False when nothing may be
// written: the file cannot be read, or the copy cannot be made.
bool readyToWrite(const QString& path) {
    QFile file(path);
    // With no file there is nothing to lose, and the write may create it.
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) {
        Logger::errorf("Settings : %s cannot be read: %s; left as it is", file.fileName().toLocal8Bit().constData(),
                       file.errorString().toLocal8Bit().constData());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;
    if (readsWhole(bytes)) return true;
    const QString badPath = path + ".bad";
    // QSaveFile replaces its target only on commit, so an earlier .bad copy survives a failed
    // attempt.
    QSaveFile bad(badPath);
    if (!bad.open(QIODevice::WriteOnly) || bad.write(bytes) != bytes.size() || !bad.commit()) {
        Logger::errorf("Settings : %s is damaged and no copy could be kept (%s); left as it is",
                       path.toLocal8Bit().constData(), bad.errorString().toLocal8Bit().constData());
        return false;
    }
    Logger::errorf("Settings : %s is damaged; kept as %s", path.toLocal8Bit().constData(),
                   badPath.toLocal8Bit().constData());
    return true;
}

QString readText(const QString& path, const char* key) {
    return QSettings(path, QSettings::IniFormat).value(key).toString();
}

void writeText(const QString& path, const char* key, const QString& value) {
    if (readyToWrite(path)) QSettings(path, QSettings::IniFormat).setValue(key, value);
}

const char* trueFalse(bool on) { return on ? "true" : "false"; }

const char kDecodeTypePrefix[] = "Decode_CUDA=";

}  // namespace

QString programSettingsPath() { return kvplatform::userConfigPath(kvplatform::UserFile::ProgramSettings); }
QString playSetPath() { return kvplatform::userConfigPath(kvplatform::UserFile::PlaySet); }
QString decodeTypePath() { return kvplatform::userConfigPath(kvplatform::UserFile::DecodeType); }

QString locale() { return readText(programSettingsPath(), kLocaleKey); }
void setLocale(const QString& code) { writeText(programSettingsPath(), kLocaleKey, code); }

QString webSite() { return readText(programSettingsPath(), kWebSiteKey); }
QString helpHost() { return readText(programSettingsPath(), kHelpHostKey); }

UpdateHosts updateHosts(const QString& path) {
    QSettings settings(path, QSettings::IniFormat);
    UpdateHosts hosts;
    hosts.versionHost = settings.value(kUpdateHostKey).toString();
    hosts.packageHost = settings.value(kPackageHostKey).toString();
    // Only the exact word "true" allows it; a missing key reads as empty and gives false.
    hosts.allowLoopbackHttp = settings.value(kUpdateLoopbackKey).toString() == "true";
    return hosts;
}

Rotation rotationOf(bool left, bool right) {
    // Left wins when both are set.
    if (left) return Rotation::Left;
    return right ? Rotation::Right : Rotation::None;
}

Rotation parseRotation(const QString& value) {
    // Left has two spellings, because writePlaySet stores either one depending on its words
    // argument.
    if (value == "left_true" || value == "true") return Rotation::Left;
    if (value == "right_true") return Rotation::Right;
    return Rotation::None;
}

std::optional<bool> parseCycle(const QString& value) {
    if (value == "true") return true;
    if (value.isEmpty() || value == "false") return false;
    return std::nullopt;
}

PlaySetValues readPlaySet() {
    QSettings settings(playSetPath(), QSettings::IniFormat);
    PlaySetValues values{settings.value(kRotationKey).toString(), settings.value(kModeKey).toString()};
    // The file is checked only when a default has to be stored. The returned values stay as they
    // were read, so the first call still gives empty texts, which parse as no rotation and no
    // cycle.
    if ((values.rotation.isEmpty() || values.mode.isEmpty()) && readyToWrite(playSetPath())) {
        if (values.rotation.isEmpty()) settings.setValue(kRotationKey, "false");
        if (values.mode.isEmpty()) settings.setValue(kModeKey, "false");
    }
    return values;
}

void writePlaySet(Rotation rotation, bool cycle, RotationWords words) {
    const char* text = "false";
    if (rotation == Rotation::Left) text = words == RotationWords::ViewOptions ? "left_true" : "true";
    if (rotation == Rotation::Right) text = "right_true";
    // Checked before anything is set, so a refused file loses neither of the two values.
    if (!readyToWrite(playSetPath())) return;
    QSettings settings(playSetPath(), QSettings::IniFormat);
    settings.setValue(kRotationKey, text);
    settings.setValue(kModeKey, trueFalse(cycle));
}

std::optional<bool> readSkipFrame() {
    QSettings settings(playSetPath(), QSettings::IniFormat);
    const QString value = settings.value(kSkipFrameKey).toString();
    if (value.isEmpty()) {
        // The first call stores "true" but returns nothing, and the next one reads true. An
        // unknown word also returns nothing, but stays in the file.
        if (readyToWrite(playSetPath())) settings.setValue(kSkipFrameKey, "true");
        return std::nullopt;
    }
    if (value == "true" || value == "false") return value == "true";
    return std::nullopt;
}

void writeSkipFrame(bool on) { writeText(playSetPath(), kSkipFrameKey, trueFalse(on)); }

QString decodeTypeLine(DecoderKind decoder) {
    return QLatin1String(kDecodeTypePrefix) + QLatin1String(KavoPanoPlayer::decoderKindWord(decoder));
}

std::optional<DecoderKind> decoderOfLine(const QString& line) {
    // Compares against the very lines that decodeTypeLine makes, so reading and writing cannot
    // drift apart.
    for (DecoderKind decoder : {DecoderKind::Cuda, DecoderKind::Qsv, DecoderKind::Soft})
        if (line == decodeTypeLine(decoder)) return decoder;
    return std::nullopt;
}

// In this older form "true" stands for Cuda, "false" for Qsv and an empty line for Soft.
std::optional<DecoderKind> decoderOfLegacyLine(const QString& line) {
    if (line.isEmpty()) return DecoderKind::Soft;
    if (line == QLatin1String(kDecodeTypePrefix) + "true") return DecoderKind::Cuda;
    if (line == QLatin1String(kDecodeTypePrefix) + "false") return DecoderKind::Qsv;
    return std::nullopt;
}

std::optional<QString> readDecodeTypeLine() {
    QFile file(decodeTypePath());
    // Opening for reading and writing creates a missing file, so a first run gives an empty line.
    // Nothing is returned only when the file cannot be opened.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Text)) return std::nullopt;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    return in.readLine();
}

void writeDecodeTypeLine(const QString& line) {
    // The old line stays in place until commit, so a failed write does not damage it.
    QSaveFile out(decodeTypePath());
    if (!out.open(QIODevice::WriteOnly)) return;
    const QByteArray bytes = line.toUtf8();
    // A write that fails only when flushed would still be committed.
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        out.cancelWriting();
        return;
    }
    out.commit();
}

}  // namespace kvsettings
