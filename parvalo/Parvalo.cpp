// Exported functions: lens text, serial numbers and aspect ratio of photos,
// videos and live streams.
#include "parvalo/Parvalo.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/time.h>
}

#include "parvalo/ExifReader.h"
#include "parvalo/LensRecords.h"

namespace parvalo {
namespace {

enum Kind { KIND_UNKNOWN, KIND_JPEG, KIND_CONTAINER };

// Decided from the last three characters alone: ".jpeg" is not a JPEG here.
Kind kindOf(const std::string& path)
{
    // Without this test the subtraction below would wrap around for a one- or two-character path,
    // and substr would throw std::out_of_range.
    if (path.size() < 3) {
        return KIND_UNKNOWN;
    }
    // No dot is asked for, so a file named just jpg counts too. Case is folded below for ASCII
    // letters: clip.MOV gives mov.
    std::string ext = path.substr(path.size() - 3);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (ext == "jpg") {
        return KIND_JPEG;
    }
    if (ext == "mp4" || ext == "mov") {
        return KIND_CONTAINER;
    }
    return KIND_UNKNOWN;
}

// Loads the whole file and parses its EXIF; false (with a line on standard
// output) when the file cannot be read or holds no usable EXIF.
bool readJpeg(const std::string& path, ExifReader& exif)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    struct stat st;
    // A FIFO or device named like a photo would block or never end.
    if (f && (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
        std::fclose(f);
        f = nullptr;
    }
    if (!f) {
        std::printf("Can't open file.\n");
        return false;
    }
    // -1 stands for a failed seek or ftell; buf then stays null and the read failure below covers
    // both.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        size = std::ftell(f);
    }
    std::rewind(f);
    unsigned char* buf = nullptr;
    size_t got = 0;
    if (size >= 0) {
        // At least one byte is asked for, because malloc(0) may return null and an empty file
        // would look like a failed allocation. An empty file reaches parseJpeg with size 0.
        buf = static_cast<unsigned char*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
        if (buf) {
            got = std::fread(buf, 1, static_cast<size_t>(size), f);
        }
    }
    if (!buf || got < static_cast<size_t>(size)) {
        std::printf("Can't read file.\n");
        std::free(buf);
        std::fclose(f);
        return false;
    }
    std::fclose(f);
    const int code = exif.parseJpeg(buf, static_cast<size_t>(size));
    // exif keeps its values in its own strings and numbers, so the buffer is freed on both
    // outcomes before the code is looked at.
    std::free(buf);
    if (code != 0) {
        std::printf("Error parsing EXIF: code %d\n", code);
        return false;
    }
    return true;
}

// An opened container: only its header (metadata and stream list) is read.
class Container {
public:
    // On a failed allocation or open the object still exists with a null context: tag() then
    // answers with an empty string, and users of get() must test for null.
    explicit Container(const std::string& path)
    {
        avformat_network_init();
        ctx_ = avformat_alloc_context();
        if (ctx_ && avformat_open_input(&ctx_, path.c_str(), nullptr, nullptr) < 0) {
            ctx_ = nullptr;  // freed by the failed open
        }
    }
    ~Container()
    {
        avformat_close_input(&ctx_);
        avformat_network_deinit();
    }
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    AVFormatContext* get() const { return ctx_; }

    std::string tag(const char* key) const
    {
        // The value belongs to the context, so a copy is returned that outlives the container.
        const AVDictionaryEntry* e = ctx_ ? av_dict_get(ctx_->metadata, key, nullptr, 0) : nullptr;
        return (e && e->value) ? std::string(e->value) : std::string();
    }

private:
    AVFormatContext* ctx_ = nullptr;
};

std::string readLensString(const std::string& path)
{
    switch (kindOf(path)) {
    case KIND_CONTAINER: {
        Container c(path);
        std::string text = c.tag("original_format");
        // Tags starting with another character count as no lens text, so they do not reach the
        // parsers.
        if (!text.empty() && (text[0] == '6' || text[0] == '5')) {
            return text;
        }
        return std::string();
    }
    case KIND_JPEG: {
        ExifReader exif;
        if (!readJpeg(path, exif)) {
            return std::string();
        }
        return exif.lensModel.empty() ? exif.model : exif.lensModel;
    }
    default:
        return std::string();
    }
}

std::string readImageSerial(const std::string& path)
{
    if (kindOf(path) != KIND_JPEG) {
        return std::string();
    }
    ExifReader exif;
    return readJpeg(path, exif) ? exif.bodySerialNumber : std::string();
}

std::string readVideoSerial(const std::string& path)
{
    switch (kindOf(path)) {
    case KIND_CONTAINER:
        // The temporary container lives until the end of this statement, long enough for tag() to
        // copy the value.
        return Container(path).tag("comment");
    case KIND_JPEG: {
        ExifReader exif;
        return readJpeg(path, exif) ? exif.lensModel : std::string();
    }
    default:
        return std::string();
    }
}

double readAspectRatio(const std::string& path)
{
    double width = 0;
    double height = 0;
    switch (kindOf(path)) {
    case KIND_CONTAINER: {
        Container c(path);
        if (!c.get()) {
            return 0;
        }
        // There is no break, so with several video streams the last one sets the size.
        for (unsigned i = 0; i < c.get()->nb_streams; ++i) {
            const AVCodecParameters* par = c.get()->streams[i]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
                width = par->width;
                height = par->height;
            }
        }
        break;
    }
    case KIND_JPEG: {
        ExifReader exif;
        if (!readJpeg(path, exif)) {
            return 0;
        }
        width = exif.imageWidth;
        height = exif.imageHeight;
        break;
    }
    default:
        return 0;
    }
    // A missing dimension gives 0 instead of a division by zero; 5760 by 2880 gives 2.
    return (width > 0 && height > 0) ? width / height : 0;
}

// Time-out of a stream read. Once it has fired it keeps answering abort,
// so that no later wait of the same read can block without a bound.
struct StreamTimeout {
    int64_t start = 0;
    bool expired = false;
};

// In microseconds, the unit of av_gettime_relative.
const int64_t kStreamTimeoutUs = 3000000;

int streamTimeoutCheck(void* opaque)
{
    StreamTimeout* t = static_cast<StreamTimeout*>(opaque);
    // Tested before start, since firing sets start back to 0 and the next test would otherwise
    // answer that no time-out is running.
    if (t->expired) {
        return 1;
    }
    if (t->start == 0) {
        return 0;
    }
    if (av_gettime_relative() - t->start >= kStreamTimeoutUs) {
        t->start = 0;
        t->expired = true;
        return 1;
    }
    return 0;
}

std::string readRtspLensString(const std::string& address)
{
    if (address.empty()) {
        return std::string();
    }
    StreamTimeout timeout;
    // The clock starts once, so opening and probing the stream share the three seconds rather than
    // getting three each.
    timeout.start = av_gettime_relative();

    avformat_network_init();
    std::string text;
    AVFormatContext* ctx = avformat_alloc_context();
    if (ctx) {
        // Set before the open, so that the connection itself can be interrupted; this is why the
        // context is allocated by hand. The context keeps a pointer to the local timeout, so it
        // must be closed before this function returns.
        ctx->interrupt_callback.callback = streamTimeoutCheck;
        ctx->interrupt_callback.opaque = &timeout;
        if (avformat_open_input(&ctx, address.c_str(), nullptr, nullptr) < 0) {
            ctx = nullptr;
        }
    }
    if (ctx && avformat_find_stream_info(ctx, nullptr) >= 0) {
        const AVDictionaryEntry* e = av_dict_get(ctx->metadata, "lens_param", nullptr, 0);
        if (e && e->value) {
            char buf[256];
            // strncpy writes no terminator when the value fills the 255 bytes, so one is added
            // below; a 300-character value is cut to 255.
            std::strncpy(buf, e->value, sizeof buf - 1);
            buf[sizeof buf - 1] = '\0';
            text = buf;
        }
    }
    avformat_close_input(&ctx);
    avformat_network_deinit();
    return text;
}

}  // namespace
}  // namespace parvalo

using namespace parvalo;

bool GetParvalo(ImageData& data, std::string& path)
{
    const std::string text = readLensString(path);
    if (text.empty()) {
        return false;
    }
    // True tells that a text was found, not that it was accepted: the result of the parse shows
    // only in data.
    parseImageData(data, text);
    return true;
}

bool GetPanoParam(PanoData& data, std::string& path)
{
    const std::string text = readLensString(path);
    if (text.empty()) {
        return false;
    }
    // After a rejected text data is unchanged and the result is still true.
    parsePanoData(data, text);
    return true;
}

bool GetImageData(ImageData& data, std::string& lensText)
{
    if (lensText.empty()) {
        return false;
    }
    parseImageData(data, lensText);
    return true;
}

bool GetRtspDuvelCali(ImageData& data, std::string& address)
{
    const std::string text = readRtspLensString(address);
    if (text.empty()) {
        return false;
    }
    parseImageData(data, text);
    return true;
}

std::string GetImageSnNum(std::string& /*unused*/, std::string& path)
{
    return readImageSerial(path);
}

std::string GetVideoSnNum(std::string& /*unused*/, std::string& path)
{
    return readVideoSerial(path);
}

double GetImageAspectRatio(std::string& path)
{
    return readAspectRatio(path);
}
