// Records that travel between the host, the player and its media plugins:
// the play request, the key/value options, the media description, the frame
// record and the two status vocabularies. Plain value records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kv_colour.h"
#include "render/panoViewModes.h"

namespace KavoPanoPlayer {

// View limits and defaults of a request, degrees unless stated; the
// defaults are the render library's (panoViewModes.h).
struct ViewParams {
    float yaw = kvview::kViewDefaults.yaw;
    float yawMin = kvview::kViewDefaults.yawMin;
    float yawMax = kvview::kViewDefaults.yawMax;
    float pitch = kvview::kViewDefaults.pitch;
    float pitchMin = kvview::kViewDefaults.pitchMin;
    float pitchMax = kvview::kViewDefaults.pitchMax;
    float fov = 0.0f;  // 0: the default of the starting view mode
    float persFov = kvview::kViewDefaults.persFov;
    float persFovMin = kvview::kViewDefaults.persFovMin;
    float persFovMax = kvview::kViewDefaults.persFovMax;
    float curvedFov = kvview::kViewDefaults.curvedFov;
    float curvedFovMin = kvview::kViewDefaults.curvedFovMin;
    float curvedFovMax = kvview::kViewDefaults.curvedFovMax;
    float planetFov = kvview::kViewDefaults.planetFov;
    float planetFovMax = kvview::kViewDefaults.planetFovMax;
    float planetFovMin = kvview::kViewDefaults.planetFovMin;
    float fisheyeFov = kvview::kViewDefaults.fisheyeFov;
    float fisheyeFovMax = kvview::kViewDefaults.fisheyeFovMax;
    float fisheyeFovMin = kvview::kViewDefaults.fisheyeFovMin;
    float zoom = kvview::kViewDefaults.zoom;
    float zoomMax = kvview::kViewDefaults.zoomMax;
    float zoomMin = kvview::kViewDefaults.zoomMin;
    float eyeYawOffset = kvview::kViewDefaults.eyeYawOffset;
    float vrFovMax = kvview::kViewDefaults.vrFovMax;
    int32_t viewMode = 0;  // the caller chooses
    bool fovUnlimited = false;
};

enum PluginType {
    PluginType_CUBE = 0,
    PluginType_PHOTO = 1,
    PluginType_VIDEO = 2,
    PluginType_MESH_PHOTO = 3,
};

// The media part of a request.
struct PluginParams {
    int32_t pluginType = PluginType_VIDEO;
    std::vector<std::string> sources;  // [0] the medium (a cube's faces from [1])
    int32_t deviceModel = 0;           // -1: the player chooses at set-up
    std::string calibration;
    bool flipInput = false;
    bool swapRedBlue = false;
    bool lensFlip = false;
    bool lensFlipAxis = false;
    bool noFade = false;
    bool offscreenOutput = false;
    float reserved0[3] = {0.0f, 0.0f, 0.0f};
    uint32_t externalTextures[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t reserved1[32] = {};
};

// The play request.
struct PanoPlayerOption {
    ViewParams viewParams;
    PluginParams pluginParams;
};

enum PluginOptionCategory {
    PluginOptionCategory_CODEC = 0,
    PluginOptionCategory_SCALER = 1,
    PluginOptionCategory_PLAYER = 2,
    PluginOptionCategory_FORMAT = 3,
};

// Option categories of the playback core's option store.
enum CoreOptionCategory {
    CoreOptionCategory_FORMAT = 1,
    CoreOptionCategory_CODEC = 2,
    CoreOptionCategory_SWS = 3,
    CoreOptionCategory_PLAYER = 4,
};

// One key/value option of a play request.
struct PluginOption {
    std::string key;
    std::string value;
    int32_t category = 0;
    int32_t reserved = 0;

    PluginOption() = default;
    PluginOption(std::string k, std::string v, int32_t c) : key(std::move(k)), value(std::move(v)), category(c) {}
};

// Option keys the engine reads itself.
extern const char* const kOptionHwDecoder;          // "kavo_hw_decoder", category 0
extern const char* const kOptionPreserveLastFrame;  // "kavo_is_preserve_last_frame", category 2
extern const char* const kOptionBlockFrame;         // "kavo_block_frame", category 2
extern const char* const kOptionLogLevel;           // "log_level", appended by the player, category 2

// The playback core's category of an option's category; unknown ones are codec options.
int coreOptionCategory(int category);
// The decoder kind a request asks for: the last "kavo_hw_decoder" of category 0, else the default kind's word.
std::string optionDecoderKind(const std::vector<PluginOption>& options);
// False only for an option that stays inside the engine ("kavo_hw_decoder" of category 0).
bool optionGoesToCore(const PluginOption& option);
// "kavo_is_preserve_last_frame": the last one of category 2 wins, "true" exactly; absent = true.
bool optionPreserveLastFrame(const std::vector<PluginOption>& options);
// "kavo_block_frame": the last one of category 2 wins, "true" exactly; absent = previous.
bool optionBlockFrame(const std::vector<PluginOption>& options, bool previous);

// What a plugin reports about its medium; element 0 describes the medium.
struct PluginMediaInfo {
    int32_t kind = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelFormat = 0;  // render pixel format code
    int32_t lineSizes[3] = {0, 0, 0};
    int32_t videoBitrate = 0;
    float fps = 0.0f;
    int32_t duration = 0;
    int32_t audioBitrate = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    std::string calibration;
    uint32_t externalTextures[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t reserved[32] = {};
    // 0, 90, 180 or 270: the clockwise turn that shows the picture upright.
    int32_t rotation = 0;
    // Matrix and range of a YUV medium's samples (its first picture's);
    // the render set-up converts with them for the whole stream.
    kv_colour colour = {KV_COLOUR_BT601, 0};
};

enum { PLUGIN_FRAME_MAX_PLANES = 4, PLUGIN_MAX_FRAMES = 6 };

// One decoded picture handed from a plugin to the player; the producer owns the planes.
struct PluginFrame {
    uint8_t* data[PLUGIN_FRAME_MAX_PLANES];
    int32_t lineSize[PLUGIN_FRAME_MAX_PLANES];
    int32_t width;
    int32_t height;
    int32_t planeCount;
    int32_t pixelFormat;  // 0 RGBA, 6 I420, 8 NV12, 9 NV21, 10 packed 4:2:2, 15 texture callback
    int32_t tag;
};

// Plugin to player.
enum PluginEvent {
    PluginEvent_PREPARED = 0,
    PluginEvent_PLAYING = 1,
    PluginEvent_PAUSED = 2,
    PluginEvent_STOPPED = 3,
    PluginEvent_SEEK_COMPLETE = 4,
    PluginEvent_COMPLETED = 5,
    PluginEvent_ERROR = 6,
    PluginEvent_DECODER_CHANGED = 7,
    PluginEvent_GOP_SIZE = 8,
    PluginEvent_DECODE_FPS = 9,
};

// Player to host.
enum PanoPluginStatus {
    PanoPluginStatus_PREPARED = 0,
    PanoPluginStatus_PLAYING = 1,
    PanoPluginStatus_PAUSE = 2,
    PanoPluginStatus_STOP = 3,
    PanoPluginStatus_FINISH = 4,
    PanoPluginStatus_HW_TO_AVCODEC = 5,
    PanoPluginStatus_ERROR = 6,
};

// "PanoPluginStatus_PREPARED" ... "PanoPluginStatus_ERROR"; "" for other codes.
const char* panoPluginStatusName(int status);

}  // namespace KavoPanoPlayer
