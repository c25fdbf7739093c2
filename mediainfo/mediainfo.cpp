/*
 * Reads lens calibration text, serial number, sizes and device type of a photo, video or network
 * stream into a record the caller owns. For a local file, panoMediaInfo picks a reader by
 * extension, lets it fill two zeroed text buffers and hands both to acceptCalibration, which
 * decides whether the numbers describe one lens or two. A network stream takes another path:
 * panoStreamInfo copies its texts from the container metadata and checks only whether the renderer
 * can draw from them. Metadata texts belong to the FFmpeg context, so they are copied out before
 * it is closed.
 */
#include "mediainfo/mediainfo.h"

#include "lens/lens.h"
#include "mediainfo/jpegExif.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/time.h>
}

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// One less than the field size, so the byte after the longest copy stays zero and ends the text.
constexpr int kMaxTextLength = PANO_MEDIA_TEXT_SIZE - 1;
// From the shortest stored form (one lens) to the longest (two lenses with
// polynomials).
constexpr int kMinNumbers = kvlens::LENS_ONE_FIELDS;
constexpr int kMaxNumbers = kvlens::LENS_SIX_FIELDS;
// A 1999-character text holds at most 1000 tokens.
constexpr int kMaxTokens = PANO_MEDIA_TEXT_SIZE / 2;
// Model texts longer than this hold the calibration; shorter ones a camera name.
constexpr uint32_t kModelCalibrationCount = 54;
// In bytes; the analysis limit below is in microseconds, so 5000000 is five seconds.
constexpr int64_t kStreamProbeSize = 2048;
constexpr int64_t kStreamAnalyzeDuration = 5000000;

// Paired by index with kSerialDevices, so both lists must change together. The order decides which
// code wins in a serial holding several, and panoStreamInfo takes the K8 code from index 1.
const char* const kSerialCodes[] = {"K7", "K8", "K9", "KM", "VX", "WQ"};
const int32_t kSerialDevices[] = {PANO_DEVICE_K7, PANO_DEVICE_K8, PANO_DEVICE_K9,
                                  PANO_DEVICE_KM, PANO_DEVICE_VX, PANO_DEVICE_WQ};

// Clears the whole field, then copies at most 1999 characters.
void setText(char* field, const char* text) {
    // Clearing first removes an older, longer text and leaves a zero after the copy. The text must
    // not point into the field itself, since it would be wiped before being read.
    std::memset(field, 0, PANO_MEDIA_TEXT_SIZE);
    if (text) std::memcpy(field, text, strnlen(text, kMaxTextLength));
}

// A tag's text, or the stand-in when the tag is absent or unreadable.
void setTagText(char* field, const ExifTagInfo* info, const char* missing) {
    if (!info || info->error || !info->bytes)
        setText(field, missing);
    else
        setText(field, reinterpret_cast<const char*>(info->bytes));
}

// Position is not checked, so this only tells number-like tokens from words; a plus sign or an
// exponent as in "1e5" makes the whole text fail.
bool isNumberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Truncates toward zero into int32 range; values beyond it saturate.
int32_t toInt32(double v) {
    // The tests come before the cast because converting a NaN or out-of-range double to int32_t is
    // undefined. So 1920.9 gives 1920 and 3e9 gives 2147483647.
    if (std::isnan(v)) return 0;
    if (v >= double(INT32_MAX)) return INT32_MAX;
    if (v <= double(INT32_MIN)) return INT32_MIN;
    return int32_t(v);
}

// Entries from count on are not set, and count can exceed the array size when the text has more
// tokens, so check it before reading values.
struct CalibrationNumbers {
    double values[kMaxNumbers];
    int count;
};

// Cuts the text at runs of "_"; every token must be a number. Stores the
// first 27 values and counts all tokens. A text with no token gives 0 numbers.
bool splitCalibrationNumbers(const char* text, CalibrationNumbers* out) {
    out->count = 0;
    if (!text) return true;
    // The split looks at no more than the 1999 characters a text field holds.
    const size_t length = strnlen(text, CALIB_TEXT_MAX_LENGTH);
    // Settles an empty text, or one of underscores alone, as 0 numbers before the split, whose
    // negative results count as failure.
    if (std::strspn(text, "_") >= length) return true;

    char* tokens[kMaxTokens];
    const int n = calibText_split(text, tokens, kMaxTokens, "_");
    if (n < 0) return false;
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
        for (const char* p = tokens[i]; *p; ++p) {
            if (!isNumberChar(*p)) {
                ok = false;
                break;
            }
        }
        // Tokens past the array are still checked and counted, which lets acceptCalibration refuse
        // an overlong text by its count.
        if (ok && i < kMaxNumbers) out->values[i] = calibText_toDouble(tokens[i]);
    }
    // Needed for a refused text too, which is why the loop ends through ok instead of returning.
    calibText_freeTokens(tokens, n);
    out->count = ok ? n : 0;
    return ok;
}

// The lens form the text's type field names.
bool typeIsForm(const CalibrationNumbers& c, lensModelKind kind) {
    const lensModel* form = lensModel_ofTypeNumber(toInt32(c.values[kvlens::LENS_FIELD_TYPE]));
    return form && form->kind == kind;
}

// Needs the one-lens form, by type or by number of fields, and a circle that stays inside the
// calibration picture's width and height. With radius, centre x and centre y all 960 in a 1920 by
// 1920 picture, both 2 * 960 and 960 + 960 just fit; a centre x of 1000 gives 1960 and fails. The
// fields are read without looking at count, so the caller must first make sure of kMinNumbers
// values.
bool fitsOneLensCircle(const CalibrationNumbers& c) {
    using namespace kvlens;
    if (!typeIsForm(c, LENS_MODEL_FISHEYE) && c.count != LENS_ONE_FIELDS) return false;
    // Held in 64 bits because doubling a value saturated at the int32 limit would overflow 32
    // bits.
    const int64_t r = toInt32(c.values[LENS_ONE_RADIUS]);
    const int64_t cx = toInt32(c.values[LENS_ONE_CENTER_X]);
    const int64_t cy = toInt32(c.values[LENS_ONE_CENTER_Y]);
    const int64_t w = toInt32(c.values[LENS_ONE_CALIB_WIDTH]);
    const int64_t h = toInt32(c.values[LENS_ONE_CALIB_HEIGHT]);
    return 2 * r <= w && 2 * r <= h && cx + r <= w && cy + r <= h;
}

// Either the type field or the full number of fields is enough. Asked only after the one-lens test
// fails, so a text passing both counts as one lens.
bool isTwoLensCalibration(const CalibrationNumbers& c) {
    return typeIsForm(c, LENS_MODEL_DUAL) || c.count == kMaxNumbers;
}

// The returned text belongs to the dictionary and is gone once its context is closed. With flags 0
// the key matches in either letter case.
const char* metadataValue(AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(metadata, key, nullptr, 0);
    return e ? e->value : nullptr;
}

struct StreamProbe {
    int64_t startUs;
    int64_t timeoutUs;
};

// FFmpeg calls this during blocking operations and aborts them on a nonzero return.
int probeInterruptCallback(void* opaque) {
    auto* probe = static_cast<StreamProbe*>(opaque);
    if (probe->startUs == 0) return 0;
    if (av_gettime() - probe->startUs >= probe->timeoutUs) {
        std::printf("ffmpeg operation timeout!");
        std::fflush(stdout);
        // Zero disarms the timer, so the timeout is reported once.
        probe->startUs = 0;
        return 1;
    }
    return 0;
}

}  // namespace

bool isTextEmpty(const char* text) { return !text || !text[0]; }

bool mediainfo_initialise() { return true; }

void mediainfo_release() {}

void initPanoMediaInfoRecord(PanoMediaInfoRecord* record) {
    if (!record) return;
    record->mediaKind = PANO_MEDIA_KIND_OTHER;
    record->width = -1;
    record->height = -1;
    record->deviceType = PANO_DEVICE_NONE;
    std::memset(record->calibration, 0, sizeof(record->calibration));
    std::memset(record->serialNumber, 0, sizeof(record->serialNumber));
}

int32_t mediaKindFromPath(const char* path) {
    if (isTextEmpty(path)) return PANO_MEDIA_KIND_OTHER;
    const char* dot = std::strrchr(path, '.');
    if (!dot) return PANO_MEDIA_KIND_OTHER;
    // Holds seven characters and a zero; the longest extension compared, ".jpeg", needs five, so
    // longer tails are refused before copying.
    char ext[8] = {};
    const size_t len = std::strlen(dot);
    if (len >= sizeof(ext)) return PANO_MEDIA_KIND_OTHER;
    for (size_t i = 0; i < len; ++i) ext[i] = char(std::tolower(static_cast<unsigned char>(dot[i])));
    if (!std::strcmp(ext, ".jpg") || !std::strcmp(ext, ".png") || !std::strcmp(ext, ".jpeg"))
        return PANO_MEDIA_KIND_IMAGE;
    if (!std::strcmp(ext, ".mp4") || !std::strcmp(ext, ".mov")) return PANO_MEDIA_KIND_VIDEO;
    return PANO_MEDIA_KIND_OTHER;
}

bool readImageCalibration(const char* path, char* calibration, char* serialNumber) {
    int result = 0;
    IfdTableArray* tables = readIfdTableArrayFromJPEGFile(path, &result);
    if (!tables) return false;

    ExifTagInfo* model = findTagInfoInIfdTableArray(tables, EXIF_IFD_0TH, EXIF_TAG_MODEL);
    if (model) {
        if (model->count > kModelCalibrationCount) {
            setTagText(calibration, model, "0");
        } else {
            ExifTagInfo* lens = findTagInfoInIfdTableArray(tables, EXIF_IFD_EXIF, EXIF_TAG_LENS_MODEL);
            setTagText(calibration, lens, "0");
            releaseTagInfo(lens);
        }
        releaseTagInfo(model);
    }
    ExifTagInfo* serial = findTagInfoInIfdTableArray(tables, EXIF_IFD_0TH, EXIF_TAG_LENS_SERIAL);
    setTagText(serialNumber, serial, "0");
    releaseTagInfo(serial);
    releaseIfdTableArray(tables);
    return true;
}

// The video stream the player plays: cover pictures only when there is no
// other video, the first H.264 one among several, else FFmpeg's best. The
// record describes that one, not a cover or a second video of another size.
static int playedVideoStream(AVFormatContext* ctx) {
    int moving = 0, firstMoving = -1, firstH264 = -1;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        ++moving;
        if (firstMoving < 0) firstMoving = int(i);
        if (st->codecpar->codec_id == AV_CODEC_ID_H264 && firstH264 < 0) firstH264 = int(i);
    }
    // Passing -1 leaves the choice to FFmpeg: with at most one moving stream, or when none of
    // several is H.264.
    int chosen = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, moving > 1 ? firstH264 : -1, -1, nullptr, 0);
    if (chosen >= 0 && (ctx->streams[chosen]->disposition & AV_DISPOSITION_ATTACHED_PIC) && firstMoving >= 0)
        chosen = firstMoving;
    return chosen;
}

bool readVideoCalibration(const char* path, char* calibration, char* serialNumber, int32_t* width,
                          int32_t* height, int64_t* duration) {
    AVFormatContext* ctx = nullptr;
    // A failed open leaves nothing to close; from here on, each exit has to close the context.
    if (avformat_open_input(&ctx, path, nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        avformat_close_input(&ctx);
        return false;
    }
    const int chosen = playedVideoStream(ctx);
    if (chosen < 0) {
        avformat_close_input(&ctx);
        return false;
    }
    const AVStream* st = ctx->streams[chosen];
    *width = st->codecpar->width;
    *height = st->codecpar->height;
    *duration = 0;
    // Ticks times the time base give seconds: 180000 ticks at 1/90000 are 2 s, stored as 2000000.
    if (st->duration != AV_NOPTS_VALUE && st->time_base.den != 0) {
        const double us = double(st->duration) * 1.0 * (double(st->time_base.num) / double(st->time_base.den)) *
                          1000000.0;
        // The upper bound lies below the int64 maximum of about 9.22e18, which keeps the cast
        // defined; values outside leave the duration 0.
        if (std::isfinite(us) && us >= 0 && us < 9.2e18) *duration = int64_t(us);
    }

    char calib[PANO_MEDIA_TEXT_SIZE] = {};
    char serial[PANO_MEDIA_TEXT_SIZE] = {};
    // Content, not the key, decides where an entry goes: number lists to calib, other texts to
    // serial. When both entries are of the same sort, "original_format" replaces "comment".
    if (const char* comment = metadataValue(ctx->metadata, "comment"))
        setText(isNumberList(comment) ? calib : serial, comment);
    else
        setText(serial, nullptr);
    if (const char* original = metadataValue(ctx->metadata, "original_format"))
        setText(isNumberList(original) ? calib : serial, original);
    else
        setText(calib, nullptr);
    avformat_close_input(&ctx);

    // The caller's buffers keep their content when no text was found.
    if (!isTextEmpty(calib)) setText(calibration, calib);
    if (!isTextEmpty(serial)) setText(serialNumber, serial);
    return true;
}

// Null, an empty text and underscores alone also count as lists, since no token breaks the rule.
bool isNumberList(const char* text) {
    CalibrationNumbers numbers;
    return splitCalibrationNumbers(text, &numbers);
}

int32_t deviceTypeFromSerial(const char* serialNumber) {
    if (!serialNumber) return -1;
    // Searches the whole text by list order, not position: "K9-K7" gives PANO_DEVICE_K7.
    for (size_t i = 0; i < sizeof(kSerialCodes) / sizeof(kSerialCodes[0]); ++i)
        if (std::strstr(serialNumber, kSerialCodes[i])) return kSerialDevices[i];
    return -1;
}

// Writes nothing to the record until the prefix, number count, lens form and renderer checks have
// passed, so a refused text leaves it unchanged.
bool acceptCalibration(const char* calibration, const char* serialNumber, PanoMediaInfoRecord* record) {
    if (!calibration || !serialNumber || !record) return false;
    if (calibText_hasPrefix(calibration, "0")) return false;
    CalibrationNumbers numbers;
    if (!splitCalibrationNumbers(calibration, &numbers)) return false;
    // Below the lower bound the lens fields read next could be unset; above the upper one, not all
    // numbers were stored.
    if (numbers.count < kMinNumbers || numbers.count > kMaxNumbers) return false;

    lensModelKind form;
    int32_t device;
    if (fitsOneLensCircle(numbers)) {
        form = LENS_MODEL_FISHEYE;
        device = PANO_DEVICE_ONE_LENS;
    } else if (isTwoLensCalibration(numbers)) {
        form = LENS_MODEL_DUAL;
        device = PANO_DEVICE_TWO_LENS;
    } else {
        return false;
    }
    // Numbers the renderer cannot draw from (sizes or field of view 0,
    // fields of "." alone) are no calibration: the medium is shown as it is.
    if (!lensModelKind_usableText(form, calibration, nullptr, 0)) return false;
    record->deviceType = device;

    setText(record->calibration, calibration);
    setText(record->serialNumber, serialNumber);
    // With a leading "0" the lens form alone sets the device type, even if a code follows.
    // Otherwise a known code overrides it: "XK8123" turns 200 or 201 into 11, while an unknown
    // serial leaves it.
    if (calibText_hasPrefix(serialNumber, "0")) return true;
    const int32_t code = deviceTypeFromSerial(serialNumber);
    if (code >= 0) record->deviceType = code;
    setText(record->serialNumber, serialNumber);
    return true;
}

bool panoMediaInfo(const char* path, PanoMediaInfoRecord* record) {
    if (isTextEmpty(path) || !record) return false;
    initPanoMediaInfoRecord(record);
    const int32_t kind = mediaKindFromPath(path);

    char calibration[PANO_MEDIA_TEXT_SIZE] = {};
    char serial[PANO_MEDIA_TEXT_SIZE] = {};
    if (kind == PANO_MEDIA_KIND_IMAGE) {
        if (!readImageCalibration(path, calibration, serial)) return false;
    } else if (kind == PANO_MEDIA_KIND_VIDEO) {
        int32_t width = -1;
        int32_t height = -1;
        int64_t duration = 0;
        if (!readVideoCalibration(path, calibration, serial, &width, &height, &duration)) return false;
        record->width = width;
        record->height = height;
        record->duration = duration;
    } else {
        return false;
    }
    // Set before the acceptance test, so a medium that was read but refused still reports its
    // kind, and a video its sizes and duration, although the result is false.
    record->mediaKind = kind;
    return acceptCalibration(calibration, serial, record);
}

bool panoStreamInfo(const char* url, int64_t timeoutUs, PanoStreamInfoRecord* record) {
    if (isTextEmpty(url) || !record) return false;
    PanoMediaInfoRecord* info = &record->info;
    initPanoMediaInfoRecord(info);
    std::memset(record->cdnIp, 0, sizeof(record->cdnIp));

    // One clock covers opening and analysis together. The context keeps a pointer to this local,
    // so it must be closed before returning.
    StreamProbe probe{av_gettime(), timeoutUs};
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return false;
    // Has to be in place before opening, which can already block on the network; hence the context
    // is allocated by hand.
    ctx->interrupt_callback.callback = probeInterruptCallback;
    ctx->interrupt_callback.opaque = &probe;
    if (avformat_open_input(&ctx, url, nullptr, nullptr) < 0) return false;  // frees ctx
    ctx->probesize = kStreamProbeSize;
    ctx->max_analyze_duration = kStreamAnalyzeDuration;

    int video = -1;
    for (unsigned i = 0; i < ctx->nb_streams && video < 0; ++i)
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video = int(i);
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        avformat_close_input(&ctx);
        return false;
    }
    // Live FLV and RTMP streams create their streams only while being analysed.
    for (unsigned i = 0; i < ctx->nb_streams && video < 0; ++i)
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video = int(i);
    info->mediaKind = PANO_MEDIA_KIND_VIDEO;
    // Without a video stream the sizes stay -1 and the call still succeeds.
    if (video >= 0) {
        info->width = ctx->streams[video]->codecpar->width;
        info->height = ctx->streams[video]->codecpar->height;
    }
    const char* lens = metadataValue(ctx->metadata, "lens_param");
    setText(info->calibration, lens);
    const char* sn = metadataValue(ctx->metadata, "device_sn");
    setText(info->serialNumber, sn);
    setText(record->cdnIp, metadataValue(ctx->metadata, "cdn_ip"));
    // Only the K8 code marks a stream as two-lens; its letter in either case.
    const char* k8 = kSerialCodes[1];
    // Looks only at the first two characters, unlike deviceTypeFromSerial: "k8123" matches,
    // "XK8123" does not.
    const bool twoLens = sn && std::strlen(sn) >= 2 &&
                         std::tolower(static_cast<unsigned char>(sn[0])) == std::tolower(k8[0]) && sn[1] == k8[1];
    // The lens form the player draws the stream with: two lenses for the
    // K8, else the one the text picks by itself (none: the text goes unused).
    const lensModel* picked = lensModel_pickedByText(info->calibration);
    const bool used = twoLens || picked;
    const lensModelKind form = twoLens ? LENS_MODEL_DUAL : (picked ? picked->kind : LENS_MODEL_EQUIRECT);
    // An absent text skips the check, so a K8 stream without one still becomes two-lens; a K8
    // stream with an unusable text loses the text and keeps PANO_DEVICE_NONE.
    if (!isTextEmpty(lens) && used && !lensModelKind_usableText(form, info->calibration, nullptr, 0)) {
        // A text the renderer cannot draw from is no calibration: the stream
        // is shown as it is.
        setText(info->calibration, nullptr);
    } else if (twoLens) {
        info->deviceType = PANO_DEVICE_TWO_LENS;
    }

    std::printf("get calibration:%s, serialNumber:%s, cdnIp:%s", info->calibration, info->serialNumber,
                record->cdnIp);
    std::fflush(stdout);
    avformat_close_input(&ctx);
    return true;
}
