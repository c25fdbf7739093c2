// The panorama player: takes a play request, gets a media plugin for it,
// hands the plugin's frames from its thread to the GL thread through a
// locked exchange, sets the render library up when the medium is prepared,
// and draws each frame when its GL host asks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "panoplayer/Context.h"
#include "panoplayer/GestureListener.h"
#include "panoplayer/Plugin.h"
#include "panoplayer/View.h"
#include "render/panoRenderContext.h"
#include "render/panoRenderTypes.h"

namespace KavoPanoPlayer {

struct ScreenShot {
    int width = 0;
    int height = 0;
    uint8_t* rgba = nullptr;  // rows top-down; the player's until the next shot
};

// Host listeners. Calls come on the engine's threads (see each); hosts move
// GUI work to their own thread with queued signals.
class IPanoPlayerListener {
public:
    virtual ~IPanoPlayerListener() = default;
    // On the caller of play.
    virtual void onPanoPlayerLoading() = 0;
    // On the GL thread with the exchange lock held: must only queue work.
    virtual void onPanoPlayerLoaded() = 0;
    virtual void onPanoPlayerError(int code) = 0;
};

class IPanoPlayerPluginListener {
public:
    virtual ~IPanoPlayerPluginListener() = default;
    // On the plugin thread that raised the event (or the GL thread for a
    // failed render set-up), without the exchange lock.
    virtual void onPanoPlayerPluginStatusChanged(int status, std::string text) = 0;
    virtual void onPanoPlayerPluginProgress(int positionMs, int zero, int durationMs) = 0;
    // On the GL thread: {frames drawn in the last period, the plugin's decode rate}.
    virtual void onPanoPlayerPluginFps(int* pair) = 0;
};

class ScreenShotListener {
public:
    virtual ~ScreenShotListener() = default;
    virtual void onScreenShot(ScreenShot* shot) = 0;
};

class FrameHook {
public:
    virtual ~FrameHook() = default;
    virtual void onBeginFrame() {}
    virtual void onEndFrame() {}
    // GL thread, exchange lock held: the frames whose planes the draw is
    // about to upload.
    virtual void onUploadFrames(const PluginFrame* /*frames*/, int /*count*/) {}
};

// A GL host's start on its thread: GLEW, black clear colour, smooth shading, multisampling.
void initialiseHostGL();

// The render device model of a set-up: the request's, or when it is -1 (and
// the medium is neither cube faces nor a mesh photo) the row the calibration
// text picks in the lens table (lensModel_pickedByText), else from the picture size
// (square or 4:1 within 10 pixels: a stereo pair), else equirectangular.
int chooseDeviceModel(int requestedModel, int pluginType, const std::string& calibration, int width, int height);
// The turn a set-up gives its picture: a flat picture (the equirectangular
// model, not 2:1) is turned upright by its medium's rotation; a panorama is
// shown as it is.
int setupRotation(int deviceModel, int width, int height, int rotation);
// The render library's view record of a request: every field copied to its
// namesake, the framebuffer given, and the starting field of view.
panoRenderViewParam renderViewParam(const ViewParams& view, uint32_t returnFramebuffer);
// The starting field of view: the request's fixed one, else the default of its view mode.
float initialFieldOfView(const ViewParams& view);

struct FrameExchange {
    FrameExchange();
    ~FrameExchange();
    FrameExchange(const FrameExchange&) = delete;
    FrameExchange& operator=(const FrameExchange&) = delete;

    std::mutex mutex;  // guards everything below and the player's glTasks, option and mediaInfos
    std::condition_variable frameConsumed;
    std::condition_variable frameAvailable;
    bool blockMode = false;
    bool newFrame = false;
    panoRenderPlaneTable planeTable;
    PluginFrame frames[PLUGIN_MAX_FRAMES];
    int64_t lastFpsReport = 0;
    int framesSinceReport = 0;
    int mode = 0;  // 0 nothing to draw, 1 draw and upload new frames, 2 redraw the last upload
    Fragment* fragment = nullptr;
    Canvas* canvas;
    std::vector<std::pair<void*, void (*)(void*)>> glCallbacks;

    // Frames are taken only between a play's prepare and the next stop or play.
    bool acceptFrames = false;
    // The plugin whose events and frames are taken; null while a play
    // switches plugins. A replaced plugin's late events are dropped.
    Plugin* current = nullptr;
    // The render context's textures hold a picture: a set-up starts with
    // empty ones, which are never drawn.
    bool texturesFilled = false;
    // The last frames stay at end of stream ("kavo_is_preserve_last_frame").
    bool preserveLastFrame = true;
    // Picture size and format of each input of the current or pending set-up (0: none yet).
    int setupInputs = 0;
    int setupWidth[PLUGIN_MAX_FRAMES] = {};
    int setupHeight[PLUGIN_MAX_FRAMES] = {};
    int setupFormat[PLUGIN_MAX_FRAMES] = {};
};

class PanoPlayer : public GLSurfaceRender, public PluginListener {
public:
    explicit PanoPlayer(int rendererKind = 2);
    ~PanoPlayer() override;

    // GLSurfaceRender
    void sphereToScreen(float yaw, float pitch, int marginX, int marginY, float* out) override;
    void onSurfaceCreated() override;
    void onSurfaceChanged(int width, int height) override;
    void onDrawFrame() override;

    virtual void play(PanoPlayerOption option, std::vector<PluginOption> options);
    virtual void play(PanoPlayerOption option);
    virtual void readPixels(int width, int height, void* rgba);
    // The factory slot: the plugin that serves a request, or null.
    virtual Plugin* createPlugin(PanoPlayerOption option, std::vector<PluginOption> options);
    virtual void onBeginFrame();
    virtual void onEndFrame();
    virtual void onFrameDrawn() {}

    // PluginListener (plugin threads)
    void onPluginStatus(int event, std::string text) override;
    void onPluginFrames(PluginFrame* frames, int count) override;
    void onPluginProgress(int positionMs, int zero, int durationMs) override;

    void setPanoPlayerListener(IPanoPlayerListener* l) { playerListener_ = l; }
    void setPanoPlayerPluginListener(IPanoPlayerPluginListener* l) { pluginListener_ = l; }
    void setFrameHook(FrameHook* hook) { frameHook_ = hook; }
    void setLogLevel(int level) { logLevel_ = level; }
    void setConverterTag(int tag) { converterTag_ = tag; }
    void setCalibration(std::string text);
    void setWeightMapPaths(std::vector<std::string> paths) { weightMapPaths_ = std::move(paths); }
    void setFragment(Fragment* fragment);
    Plugin* getPlugin();
    panoRenderViewState* getViewState();
    void setAutoRotationDelay(float seconds);
    void setAutoRotation(bool enable, float degreesPerFrame);
    void setAutoRotationLevelPitch(bool level);
    void setFovUnlimited(bool unlimited);
    void setUpsideDown(bool upsideDown);
    void setViewMode(int mode, float seconds, int easing);
    void switchViewMode(int mode, int easing);
    void setViewModeNow(int mode);
    void animateFov(float delta, float seconds, int reserved);
    void getView(float* fov, float* yaw, float* pitch);
    void setView(float fov, float yaw, float pitch, float nearPlane, float eyeZ);
    void setFreeView(bool freeView);
    void screenToSphere(float x, float y, float* out);
    void screenToSphereLeftEye(float x, float y, float* out);
    void screenToSphereRightEye(float x, float y, float* out);
    void sphereToScreenLeftEye(float yaw, float pitch, int marginX, int marginY, float* out);
    void sphereToScreenRightEye(float yaw, float pitch, int marginX, int marginY, float* out);
    void takeScreenShot(ScreenShotListener* listener);
    void postGLCallback(void* argument, void (*function)(void*));
    bool dispatchTouchEvent(MotionEvent* event);

    // GL thread, context current: frees the render context before the GL
    // context goes away. A later onSurfaceCreated redoes the set-up.
    virtual void releaseGL();

    // For hosts that draw on demand (GL thread): whether a draw now would show
    // something the last one did not: a new picture, GL work queued, another
    // exchange mode, a due task, the view moving or changed since, or a
    // last draw that itself changed the view.
    bool needsRedraw();
    // GL thread, right after onDrawFrame: what that draw showed.
    void rememberDrawnState();

    DecorView* getDecorView() { return decorView_; }
    int getViewMode() const { return viewMode_; }
    // A copy of the current request, read under the exchange lock.
    PanoPlayerOption getOptionCopy();
    int exchangeMode();
    bool hasNewFrame();
    // Frames are drawn one by one as the plugin hands them over ("kavo_block_frame").
    bool isBlockMode();
    bool hasRenderContext();

    // Longest waits of block mode: a paused stream sends no frames, and an
    // untimed wait would freeze the GL thread or the producer.
    static constexpr int kBlockWaitDrawMs = 40;
    static constexpr int kBlockWaitProducerMs = 200;

protected:
    // The matrix and range of the medium's YUV pictures as its description
    // gives them; BT.601 studio range (an untagged picture's) before one.
    kv_colour mediaColour();
    // Clears the exchange (new-frame flag and frame pointers, with the
    // plugin's references) and stops taking frames, so no frame of a plugin
    // about to be stopped or released is uploaded. Wakes a blocked producer.
    void detachPluginFrames();

private:
    // What a plugin is handed as its listener: forwards to the player while
    // the plugin is the current one, so that the player knows the sender.
    class PluginSide;
    PluginListener* listenerFor(Plugin* plugin);
    bool isCurrentLocked(const Plugin* sender) const;
    bool isCurrent(const Plugin* sender);

    static void renderSetupTask(PanoPlayer* player);
    static void screenShotTask(PanoPlayer* player);
    static void inputCallback(void* user, panoRenderViewState* view, float* angleOffsets, bool flatZoomMode,
                              float* pendingPinch, float* pendingYaw, float* pendingPitch);
    static void beforeDrawCallback(void* user);
    static void textureCallback(void* user, int inputIndex);
    bool loadWeightMaps();
    void clearFramesLocked();
    // Frames from now on must match the media description's size and format.
    void expectMediaLocked();
    bool framesMatchSetupLocked(const PluginFrame* frames, int count) const;

    int surfaceWidth_ = 0, surfaceHeight_ = 0;
    ScreenShotListener* screenShotListener_ = nullptr;
    uint8_t* screenShotPixels_ = nullptr;
    ScreenShot screenShot_;
    panoRenderContext* renderContext_ = nullptr;
    std::vector<PluginMediaInfo> mediaInfos_;
    Plugin* plugin_ = nullptr;
    PanoPlayerOption option_;
    int rendererKind_;
    IPanoPlayerListener* playerListener_ = nullptr;
    IPanoPlayerPluginListener* pluginListener_ = nullptr;
    FrameHook* frameHook_ = nullptr;
    FrameExchange* exchange_;
    int converterTag_ = 0;
    int fpsReport_[2] = {0, 0};  // GL thread only
    int decodeFps_ = 0;          // the plugin's last decode rate, under the exchange lock
    DecorView* decorView_;
    int viewMode_ = 0;
    std::vector<std::string> weightMapPaths_;
    bool weightMapsLoaded_ = false;
    std::vector<void (*)(PanoPlayer*)> glTasks_;
    std::vector<void (*)(PanoPlayer*)> runningGlTasks_;
    std::vector<std::pair<void*, void (*)(void*)>> runningCallbacks_;
    int logLevel_ = 1;
    int maxTextureSize_ = 0;
    std::atomic<int> glMaxTextureSize_{0};  // the GL context's limit; written on the GL thread
    bool setupFailed_ = false;  // raised as an error status after the lock is released
    std::map<Plugin*, std::unique_ptr<PluginSide>> pluginSides_;  // the thread of play only
    // What the last draw showed (GL thread only).
    struct DrawnState {
        int mode = -1;
        const panoRenderContext* context = nullptr;
        panoRenderViewState view{};
        bool changed = true;  // it differed from the draw before
    };
    DrawnState drawn_;
};

}  // namespace KavoPanoPlayer
