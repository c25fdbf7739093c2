// In-process stitcher: draws every frame of a panoramic video (or one
// picture) off screen as an equirectangular picture and writes an H.264
// file with the source's sound (or a JPEG still). Results reach the
// listener on worker threads.
#pragma once

#include "lens/lensCodes.h"

#include <string>
#include <utility>
#include <vector>

namespace KavoMedia {
class DecoderBase;
class MuxerBase;
}  // namespace KavoMedia

namespace KavoPanoStitch {

class StitchParam {
public:
    virtual ~StitchParam() = default;

    std::string source;
    std::string output;  // a video's container follows the extension; a still is JPEG
    int width = 0;
    int height = 0;
    // Lens layout of the source as the export's layout code
    // (LENS_LAYOUT_CODE_*, lens/lensCodes.h); a number that is none of them
    // is an equirectangular source.
    int viewMode = LENS_LAYOUT_CODE_NONE;
    std::string lensText;  // empty: the source's own calibration
    std::vector<std::pair<std::string, std::string>> options;
    int fps = 30;          // 0: the source's rate, rounded
    int bitrate = 5120;    // kbit/s
    int formatExtra = 5;
    std::string text1;
    std::string text2;
};

// States of onPanoStitchStateChanged.
enum PanoStitchState { PANO_STITCH_FINISHED = 1, PANO_STITCH_ERROR = 2 };

class IPanoStitchListener {
public:
    virtual ~IPanoStitchListener() = default;
    // 1 finished (empty message) or 2 failed; exactly one of them per started stitch.
    virtual void onPanoStitchStateChanged(int state, std::string message) = 0;
    // Whole percent of the source done (video only).
    virtual void onPanoStitchProgress(int percent) = 0;
};

class PanoStitchPrivate;

class PanoStitch {
public:
    PanoStitch();
    // Stops a running stitch first. Never from inside a listener call.
    virtual ~PanoStitch();
    PanoStitch(const PanoStitch&) = delete;
    PanoStitch& operator=(const PanoStitch&) = delete;

    void setListener(IPanoStitchListener* listener);
    // Both return at once. One stitch per object: a second start is refused.
    void startVideo(StitchParam param);
    void startImage(StitchParam param);
    // A video then finishes with what was drawn so far.
    void stop();

protected:
    virtual KavoMedia::DecoderBase* createDecoder(StitchParam param, bool isVideo);
    virtual KavoMedia::MuxerBase* createMuxer(StitchParam param, bool isVideo);

private:
    void prepare(StitchParam param, bool isVideo);

    IPanoStitchListener* listener = nullptr;
    PanoStitchPrivate* d;
};

}  // namespace KavoPanoStitch
