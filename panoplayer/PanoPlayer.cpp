#include "panoplayer/PanoPlayer.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "panoplayer/ImageDecoder.h"
#include "base/Logger.h"
#include "platform/kv_picture.h"
#include "render/canvasRender.h"
#include "render/renderPixelFormats.h"

namespace KavoPanoPlayer {

namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Pixel formats the render library takes as they are; others go in as I420.
int setupPixelFormat(int format)
{
    return kvpixel::find(format).engineAsIs ? format : RENDER_PIXEL_FORMAT_I420;
}

// The plugin whose listener call runs on this thread; null for a call that
// reaches the player directly.
thread_local Plugin* tlsSender = nullptr;

struct SenderScope {
    explicit SenderScope(Plugin* plugin) : previous(tlsSender) { tlsSender = plugin; }
    ~SenderScope() { tlsSender = previous; }
    Plugin* previous;
};

}  // namespace

class PanoPlayer::PluginSide : public PluginListener {
public:
    PluginSide(PanoPlayer* player, Plugin* plugin) : player_(player), plugin_(plugin) {}
    void onPluginStatus(int event, std::string text) override
    {
        if (!player_->isCurrent(plugin_)) {
            Logger::debugf("player: event %d of a replaced plugin ignored", event);
            return;
        }
        SenderScope scope(plugin_);
        player_->onPluginStatus(event, std::move(text));
    }
    void onPluginFrames(PluginFrame* frames, int count) override
    {
        // Checked once, under the exchange's own lock, by the player.
        SenderScope scope(plugin_);
        player_->onPluginFrames(frames, count);
    }
    void onPluginProgress(int positionMs, int zero, int durationMs) override
    {
        if (!player_->isCurrent(plugin_))
            return;
        SenderScope scope(plugin_);
        player_->onPluginProgress(positionMs, zero, durationMs);
    }

private:
    PanoPlayer* player_;
    Plugin* plugin_;
};

void initialiseHostGL()
{
    glewExperimental = GL_TRUE;
    glewInit();
    glClearColor(0, 0, 0, 1);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_MULTISAMPLE);
}

int chooseDeviceModel(int requestedModel, int pluginType, const std::string& calibration, int width, int height)
{
    if (requestedModel != -1 || pluginType == PluginType_CUBE || pluginType == PluginType_MESH_PHOTO)
        return requestedModel;
    if (startsWith(calibration, "6_"))
        return MODEL_DEVICE_SPHERE_DUAL;
    if (startsWith(calibration, "5_"))
        return MODEL_DEVICE_SPHERE_FISHEYE;
    if (std::abs(width - height) <= 10 || std::abs(width - 4 * height) <= 10)
        return MODEL_DEVICE_SPHERE_Tesk3D;
    return MODEL_DEVICE_SPHERE;
}

float initialFieldOfView(const ViewParams& v)
{
    panoRenderViewParam view;
    std::memset(&view, 0, sizeof(view));
    view.viewMode = v.viewMode;
    view.persFov = v.persFov;
    view.curvedFov = v.curvedFov;
    view.planetFov = v.planetFov;
    view.fisheyeFov = v.fisheyeFov;
    return panoRenderViewParam_initialFov(&view, v.fov);
}

FrameExchange::FrameExchange() : canvas(new Canvas())
{
    std::memset(&planeTable, 0, sizeof(planeTable));
    std::memset(frames, 0, sizeof(frames));
    glCallbacks.reserve(8);
}

FrameExchange::~FrameExchange() { delete canvas; }

PanoPlayer::PanoPlayer(int rendererKind)
    : rendererKind_(rendererKind), exchange_(new FrameExchange()), decorView_(new DecorView(this))
{
    glTasks_.reserve(8);
    runningGlTasks_.reserve(8);
    runningCallbacks_.reserve(8);
}

PanoPlayer::~PanoPlayer()
{
    delete exchange_;
    std::free(screenShotPixels_);
    delete decorView_;
    playerListener_ = nullptr;
    pluginListener_ = nullptr;
}

// ---- Play request ----

void PanoPlayer::play(PanoPlayerOption option) { play(std::move(option), std::vector<PluginOption>()); }

void PanoPlayer::play(PanoPlayerOption option, std::vector<PluginOption> options)
{
    {
        std::lock_guard<std::mutex> lock(exchange_->mutex);
        option_ = option;
        viewMode_ = option.viewParams.viewMode;
    }
    if (playerListener_)
        playerListener_->onPanoPlayerLoading();
    {
        std::lock_guard<std::mutex> lock(exchange_->mutex);
        if (decorView_)
            decorView_->removeAllViews();
        glTasks_.clear();
        const bool preserve = optionPreserveLastFrame(options);
        exchange_->preserveLastFrame = preserve;
        exchange_->current = nullptr;
        exchange_->mode = renderContext_ && preserve ? 2 : 0;
        exchange_->blockMode = optionBlockFrame(options, exchange_->blockMode);
        PluginOption level(kOptionLogLevel, std::to_string(logLevel_), PluginOptionCategory_PLAYER);
        options.push_back(level);
        if (plugin_)
            std::printf("this is the plugin unRefPluginFrames at new play request!\n");
        clearFramesLocked();
        exchange_->acceptFrames = false;
    }
    exchange_->frameConsumed.notify_all();

    Plugin* plugin = createPlugin(option, options);
    {
        std::lock_guard<std::mutex> lock(exchange_->mutex);
        plugin_ = plugin;
    }
    if (!plugin)
        return;
    maxTextureSize_ = 8192;
    plugin->setMaxTextureSize(maxTextureSize_);
    plugin->setOptions(options);
    plugin->setListener(listenerFor(plugin));
    {
        std::lock_guard<std::mutex> lock(exchange_->mutex);
        exchange_->acceptFrames = true;
        exchange_->current = plugin;
    }
    plugin->prepare(option);
}

Plugin* PanoPlayer::createPlugin(PanoPlayerOption, std::vector<PluginOption>) { return nullptr; }

PluginListener* PanoPlayer::listenerFor(Plugin* plugin)
{
    std::unique_ptr<PluginSide>& side = pluginSides_[plugin];
    if (!side)
        side.reset(new PluginSide(this, plugin));
    return side.get();
}

bool PanoPlayer::isCurrentLocked(const Plugin* sender) const
{
    return !sender || sender == exchange_->current;
}

bool PanoPlayer::isCurrent(const Plugin* sender)
{
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    return isCurrentLocked(sender);
}

void PanoPlayer::clearFramesLocked()
{
    if (plugin_)
        plugin_->unRefPluginFrames(exchange_->frames, PLUGIN_MAX_FRAMES);
    std::memset(exchange_->frames, 0, sizeof(exchange_->frames));
    exchange_->newFrame = false;
}

void PanoPlayer::detachPluginFrames()
{
    {
        std::lock_guard<std::mutex> lock(exchange_->mutex);
        clearFramesLocked();
        exchange_->acceptFrames = false;
    }
    exchange_->frameConsumed.notify_all();
    exchange_->frameAvailable.notify_all();
}

// ---- Plugin side ----

void PanoPlayer::onPluginStatus(int event, std::string text)
{
    IPanoPlayerPluginListener* host = pluginListener_;
    switch (event) {
    case PluginEvent_PREPARED: {
        // The sender's own description: the current plugin may have changed
        // since this event was raised.
        Plugin* plugin = tlsSender ? tlsSender : getPlugin();
        std::vector<PluginMediaInfo> infos;
        if (plugin)
            infos = plugin->getMediaInfo();
        {
            std::lock_guard<std::mutex> lock(exchange_->mutex);
            if (!isCurrentLocked(tlsSender))
                return;
            if (infos.empty() || infos[0].width <= 0 || infos[0].height <= 0) {
                // Nothing could be set up from it; the medium shown stays.
                Logger::warnf("player: prepared without a picture size; no set-up");
                return;
            }
            mediaInfos_ = std::move(infos);
            glTasks_.push_back(&PanoPlayer::renderSetupTask);
            // Until the set-up is redone, only frames of the new description
            // are taken, and none is uploaded into the old one.
            expectMediaLocked();
            if (exchange_->mode == 1)
                exchange_->mode = 2;
        }
        if (host)
            host->onPanoPlayerPluginStatusChanged(PanoPluginStatus_PREPARED, "start playing");
        break;
    }
    case PluginEvent_DECODE_FPS: {
        std::lock_guard<std::mutex> lock(exchange_->mutex);
        if (isCurrentLocked(tlsSender))
            decodeFps_ = std::atoi(text.c_str());
        break;
    }
    default: {
        if (!isCurrent(tlsSender))
            return;
        // Events that reach the host as they are; a null text passes the plugin's own.
        static const struct {
            int event, status;
            const char* text;
        } kForwarded[] = {
            {PluginEvent_PLAYING, PanoPluginStatus_PLAYING, "start playing"},
            {PluginEvent_PAUSED, PanoPluginStatus_PAUSE, "player pause"},
            {PluginEvent_STOPPED, PanoPluginStatus_STOP, "player stop"},
            {PluginEvent_COMPLETED, PanoPluginStatus_FINISH, "player finish"},
            {PluginEvent_ERROR, PanoPluginStatus_ERROR, nullptr},
            {PluginEvent_DECODER_CHANGED, PanoPluginStatus_HW_TO_AVCODEC, nullptr},
        };
        for (const auto& f : kForwarded) {
            if (f.event == event && host)
                host->onPanoPlayerPluginStatusChanged(f.status, f.text ? std::string(f.text) : text);
        }
        break;
    }
    }
    if (event == PluginEvent_COMPLETED || event == PluginEvent_ERROR) {
        {
            std::lock_guard<std::mutex> lock(exchange_->mutex);
            if (!isCurrentLocked(tlsSender))
                return;
            // The last picture stays for a set-up still to come (a busy GL
            // thread) unless the request lets it go.
            if (event == PluginEvent_COMPLETED && plugin_ && !exchange_->preserveLastFrame)
                clearFramesLocked();
            if (exchange_->blockMode)
                exchange_->mode = 0;
            else if (exchange_->mode != 0)
                exchange_->mode = 2;  // the last frame stays on screen
        }
        exchange_->frameAvailable.notify_all();
    }
}

void PanoPlayer::expectMediaLocked()
{
    FrameExchange& x = *exchange_;
    x.setupInputs = mediaInfos_.empty() ? 0 : PLUGIN_MAX_FRAMES;
    for (int i = 0; i < x.setupInputs; ++i) {
        x.setupWidth[i] = mediaInfos_[0].width;
        x.setupHeight[i] = mediaInfos_[0].height;
        x.setupFormat[i] = mediaInfos_[0].pixelFormat;
    }
}

bool PanoPlayer::framesMatchSetupLocked(const PluginFrame* frames, int count) const
{
    if (exchange_->setupInputs == 0)
        return true;
    for (int i = 0; i < count && i < exchange_->setupInputs; ++i) {
        const PluginFrame& f = frames[i];
        if (f.width <= 0)
            continue;  // the producer does not describe its frame
        if (f.width != exchange_->setupWidth[i] || f.height != exchange_->setupHeight[i])
            return false;
        // RGBA is also the code of a frame whose producer leaves it unset.
        if (f.pixelFormat != RENDER_PIXEL_FORMAT_RGBA && f.pixelFormat != exchange_->setupFormat[i])
            return false;
    }
    return true;
}

void PanoPlayer::onPluginFrames(PluginFrame* frames, int count)
{
    std::unique_lock<std::mutex> lock(exchange_->mutex);
    if (!exchange_->acceptFrames || !isCurrentLocked(tlsSender))
        return;
    if (exchange_->blockMode && exchange_->newFrame && frames) {
        FrameExchange& x = *exchange_;
        x.frameConsumed.wait_for(lock, std::chrono::milliseconds(kBlockWaitProducerMs),
                                 [&x] { return !x.newFrame || !x.acceptFrames; });
        if (!exchange_->acceptFrames || !isCurrentLocked(tlsSender))
            return;  // stopped or replaced while waiting
    }
    if (!frames) {
        if (exchange_->blockMode) {
            exchange_->mode = 0;
            lock.unlock();
            exchange_->frameAvailable.notify_all();
            return;
        }
        clearFramesLocked();
        return;
    }
    count = std::max(0, std::min(count, static_cast<int>(PLUGIN_MAX_FRAMES)));
    clearFramesLocked();
    if (!framesMatchSetupLocked(frames, count)) {
        // A new picture size or format: nothing is uploaded until the plugin
        // announces prepared again and the set-up is redone.
        return;
    }
    for (int i = 0; i < count; ++i) {
        PluginFrame& dst = exchange_->frames[i];
        const PluginFrame& src = frames[i];
        const int planes = std::max(0, std::min(src.planeCount, static_cast<int>(PLUGIN_FRAME_MAX_PLANES)));
        for (int p = 0; p < planes; ++p) {
            dst.data[p] = src.data[p];
            dst.lineSize[p] = src.lineSize[p];
        }
        dst.planeCount = planes;
        dst.width = src.width;
        dst.height = src.height;
        dst.pixelFormat = src.pixelFormat;
        dst.tag = src.tag;
    }
    if (plugin_)
        plugin_->refPluginFrames(exchange_->frames, PLUGIN_MAX_FRAMES);
    exchange_->newFrame = true;
    const bool block = exchange_->blockMode;
    lock.unlock();
    if (block)
        exchange_->frameAvailable.notify_all();
}

void PanoPlayer::onPluginProgress(int positionMs, int zero, int durationMs)
{
    if (pluginListener_)
        pluginListener_->onPanoPlayerPluginProgress(positionMs, zero, durationMs);
}

// ---- GL thread ----

void PanoPlayer::onSurfaceCreated()
{
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    maxTextureSize_ = size;
    // A new GL context (the host re-created its surface): build the set-up
    // of the medium shown again.
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    if (!mediaInfos_.empty() && !renderContext_ &&
        std::find(glTasks_.begin(), glTasks_.end(), &PanoPlayer::renderSetupTask) == glTasks_.end())
        glTasks_.push_back(&PanoPlayer::renderSetupTask);
}

void PanoPlayer::onSurfaceChanged(int width, int height)
{
    surfaceWidth_ = width;
    surfaceHeight_ = height;
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    if (exchange_->fragment && decorView_) {
        decorView_->getLayoutParams()->width = width;
        decorView_->getLayoutParams()->height = height;
        decorView_->measure(width, height);
        decorView_->layout(0, 0, width, height);
    }
    if (exchange_->canvas)
        exchange_->canvas->setSize(width, height);
}

void PanoPlayer::onBeginFrame()
{
    if (frameHook_)
        frameHook_->onBeginFrame();
}

void PanoPlayer::onEndFrame()
{
    if (frameHook_)
        frameHook_->onEndFrame();
}

void PanoPlayer::onDrawFrame()
{
    GLSurfaceRender::onDrawFrame();
    onBeginFrame();
    FrameExchange& x = *exchange_;
    std::unique_lock<std::mutex> lock(x.mutex);
    bool blank = x.mode == 0;
    if (x.mode != 0 && renderContext_) {
        if (x.blockMode && !x.newFrame)
            x.frameAvailable.wait_for(lock, std::chrono::milliseconds(kBlockWaitDrawMs),
                                      [&x] { return x.newFrame || x.mode == 0; });
        if (x.mode == 0)
            return;
    }
    const bool upload = x.mode == 1 && x.newFrame;
    bool uploadsPicture = false;
    for (int i = 0; upload && i < PLUGIN_MAX_FRAMES; ++i)
        uploadsPicture = uploadsPicture || (x.frames[i].planeCount > 0 && x.frames[i].data[0]);
    if (x.mode != 0 && renderContext_ && !x.texturesFilled && !uploadsPicture) {
        // A set-up without a picture yet: its textures hold nothing worth
        // showing (green, for planar YUV).
        blank = true;
    } else if (x.mode != 0 && renderContext_) {
        std::memset(&x.planeTable, 0, sizeof(x.planeTable));
        for (int i = 0; i < PLUGIN_MAX_FRAMES; ++i) {
            for (int p = 0; p < x.frames[i].planeCount; ++p)
                x.planeTable.planes[i][p] = x.frames[i].data[p];
        }
        panoRenderContext_setFramebuffer(renderContext_, static_cast<uint32_t>(defaultFramebuffer_));
        panoRenderContext_setViewport(renderContext_, surfaceWidth_, surfaceHeight_);
        if (option_.pluginParams.deviceModel > 4000 && !weightMapsLoaded_)
            weightMapsLoaded_ = loadWeightMaps();
        panoRenderContext_draw(renderContext_, &x.planeTable, upload);
        if (uploadsPicture)
            x.texturesFilled = true;
        if (x.mode == 1)
            x.newFrame = false;
        if (decorView_) {
            decorView_->layout(0, 0, surfaceWidth_, surfaceHeight_);
            decorView_->draw(x.canvas, 1);
        }
        onFrameDrawn();
        if (x.blockMode)
            x.frameConsumed.notify_all();
    }
    if (blank) {
        // Nothing to show (before the first set-up, a new medium without the
        // last frame kept, or no picture since the set-up): a blank surface,
        // not whatever it held.
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(defaultFramebuffer_));
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (!glTasks_.empty()) {
        runningGlTasks_.swap(glTasks_);
        for (size_t i = 0; i < runningGlTasks_.size(); ++i)
            runningGlTasks_[i](this);
        runningGlTasks_.clear();
    }
    if (!x.glCallbacks.empty()) {
        runningCallbacks_.swap(x.glCallbacks);
        for (size_t i = 0; i < runningCallbacks_.size(); ++i)
            runningCallbacks_[i].second(runningCallbacks_[i].first);
        runningCallbacks_.clear();
    }
    const int mode = x.mode;
    const int decodeFps = decodeFps_;
    const bool failed = setupFailed_;
    setupFailed_ = false;
    lock.unlock();
    if (failed && pluginListener_)
        pluginListener_->onPanoPlayerPluginStatusChanged(PanoPluginStatus_ERROR, "render set-up failed");
    onEndFrame();

    const int64_t t = now();
    ++x.framesSinceReport;
    if (t - x.lastFpsReport >= 1000 && pluginListener_ && mode != 0) {
        fpsReport_[0] = x.framesSinceReport;
        fpsReport_[1] = decodeFps;
        x.framesSinceReport = 0;
        pluginListener_->onPanoPlayerPluginFps(fpsReport_);
        x.lastFpsReport = t;
    }
    if (decorView_ && decorView_->needsLayout()) {
        decorView_->measure(surfaceWidth_, surfaceHeight_);
        decorView_->layout(0, 0, surfaceWidth_, surfaceHeight_);
        decorView_->setNeedsLayout(false);
    }
}

void PanoPlayer::renderSetupTask(PanoPlayer* p)
{
    FrameExchange& x = *p->exchange_;
    panoRenderContext_free(p->renderContext_);
    p->renderContext_ = panoRenderContext_create();
    x.setupInputs = 0;
    x.texturesFilled = false;
    if (p->mediaInfos_.empty() || !p->renderContext_) {
        Logger::errorf("render set-up: no media description of the medium");
        panoRenderContext_free(p->renderContext_);
        p->renderContext_ = nullptr;
        x.mode = 0;
        p->setupFailed_ = true;
        return;
    }
    const PluginMediaInfo info = p->mediaInfos_[0];
    const int w = info.width, h = info.height;
    panoRenderSetupParam setup;
    std::memset(&setup, 0, sizeof(setup));
    PluginParams& params = p->option_.pluginParams;
    const int model = chooseDeviceModel(params.deviceModel, params.pluginType, info.calibration, w, h);
    std::string text = params.calibration;
    if (params.deviceModel == -1 && params.pluginType != PluginType_CUBE && params.pluginType != PluginType_MESH_PHOTO) {
        text = info.calibration;
        params.calibration = text;
    }
    std::strncpy(setup.calibration, text.c_str(), PANO_RENDER_CALIBRATION_SIZE - 1);
    setup.deviceModel = model;
    setup.sourceLayout = params.pluginType;
    setup.initialRoll = 0.0f;
    setup.converterTag = p->converterTag_;
    setup.flipInput = params.flipInput;
    setup.swapRedBlue = params.swapRedBlue;
    setup.lensFlip = params.lensFlip;
    setup.lensFlipAxis = params.lensFlipAxis;
    setup.noFade = params.noFade;
    setup.offscreenOutput = params.offscreenOutput;
    std::memcpy(setup.externalTextures, params.externalTextures, sizeof(setup.externalTextures));
    const int fmt = setupPixelFormat(info.pixelFormat);
    if (fmt == RENDER_PIXEL_FORMAT_TEXTURE_CALLBACK)
        std::memcpy(setup.externalTextures, info.externalTextures, sizeof(setup.externalTextures));
    // Textures the plugin or the request fills itself are never empty here.
    for (uint32_t t : setup.externalTextures)
        x.texturesFilled = x.texturesFilled || t != 0;
    x.texturesFilled = x.texturesFilled || fmt == RENDER_PIXEL_FORMAT_TEXTURE_CALLBACK;
    panoRenderInput input;
    std::memset(&input, 0, sizeof(input));
    input.width = w;
    input.height = h;
    std::memcpy(input.lineSize, info.lineSizes, sizeof(input.lineSize));
    input.pixelFormat = fmt;
    int inputs = 1;
    setup.textureWidths[0] = w;
    setup.textureHeights[0] = h;
    if (model == MODEL_DEVICE_SPHERE_KAVO_Q6 || model == MODEL_DEVICE_SPHERE_KAVO_Q6_ALT) {
        // Four lens pictures in one 2 x 2 texture.
        inputs = 4;
        setup.textureWidths[0] = 2 * w;
        setup.textureHeights[0] = 2 * h;
        const panoRenderRect rects[4] = {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}, {0, 0.5f, 0.5f, 0.5f},
                                         {0.5f, 0.5f, 0.5f, 0.5f}};
        std::copy(rects, rects + 4, setup.textureRects);
    } else if (params.pluginType == PluginType_CUBE) {
        inputs = 6;
        setup.separateInputs = 1;
    } else {
        setup.textureRects[0] = panoRenderRect{0, 0, 1, 1};
    }
    for (int i = 0; i < inputs; ++i)
        setup.inputs[i] = input;
    setup.inputCount = inputs;
    if (p->rendererKind_ >= 0 && p->rendererKind_ <= 4)
        setup.rendererKind = p->rendererKind_;

    panoRenderViewParam view;
    std::memset(&view, 0, sizeof(view));
    view.returnFramebuffer = static_cast<uint32_t>(p->defaultFramebuffer_);
    const ViewParams& v = p->option_.viewParams;
    view.yaw = v.yaw;
    view.yawMin = v.yawMin;
    view.yawMax = v.yawMax;
    view.pitch = v.pitch;
    view.pitchMin = v.pitchMin;
    view.pitchMax = v.pitchMax;
    view.vrFovMax = v.vrFovMax;
    view.eyeYawOffset = v.eyeYawOffset;
    view.persFov = v.persFov;
    view.persFovMin = v.persFovMin;
    view.persFovMax = v.persFovMax;
    view.curvedFov = v.curvedFov;
    view.curvedFovMin = v.curvedFovMin;
    view.curvedFovMax = v.curvedFovMax;
    view.planetFov = v.planetFov;
    view.planetFovMax = v.planetFovMax;
    view.planetFovMin = v.planetFovMin;
    view.fisheyeFov = v.fisheyeFov;
    view.fisheyeFovMax = v.fisheyeFovMax;
    view.fisheyeFovMin = v.fisheyeFovMin;
    view.zoom = v.zoom;
    view.zoomMax = v.zoomMax;
    view.zoomMin = v.zoomMin;
    view.viewMode = v.viewMode;
    view.fovUnlimited = v.fovUnlimited;
    view.fov = initialFieldOfView(v);

    const bool ok = panoRenderContext_setup(p->renderContext_, &setup, &view);
    if (ok) {
        int size[2] = {0, 0};
        panoRenderContext_getOutputSize(p->renderContext_, size);
        x.canvas->setTargetSize(size[0], size[1]);
    }
    static const panoRenderInputCallback input_cb = &PanoPlayer::inputCallback;
    static const panoRenderDrawCallbacks draw_cbs = {&PanoPlayer::beforeDrawCallback, nullptr};
    static const renderCompatibilityTextureCallback texture_cb = &PanoPlayer::textureCallback;
    panoRenderContext_setInputCallback(p->renderContext_, p, &input_cb);
    panoRenderContext_setDrawCallbacks(p->renderContext_, p, &draw_cbs);
    panoRenderContext_setTextureCallback(p->renderContext_, p, &texture_cb);
    if (!ok) {
        // The library would draw nothing: say so instead of "loaded".
        Logger::errorf("render set-up failed: device model %d, %dx%d, pixel format %d", model, w, h, fmt);
        panoRenderContext_free(p->renderContext_);
        p->renderContext_ = nullptr;
        x.canvas->setDrawer(nullptr);
        x.mode = 0;
        p->setupFailed_ = true;
        return;
    }
    panoRenderContext_setViewport(p->renderContext_, p->surfaceWidth_, p->surfaceHeight_);
    x.canvas->setSize(p->surfaceWidth_, p->surfaceHeight_);
    x.canvas->setDrawer(panoRenderContext_getCanvas(p->renderContext_));
    if (x.fragment && p->decorView_) {
        x.fragment->onAttached();
        x.fragment->onRootView(p->decorView_);
        x.fragment->setRootView(p->decorView_);
    }
    p->expectMediaLocked();
    // Frames stored before the set-up are uploaded by the first draw when
    // they fit it (also after a re-created GL context, when a still picture
    // sends no further frame).
    if (!p->framesMatchSetupLocked(x.frames, PLUGIN_MAX_FRAMES))
        p->clearFramesLocked();
    else if (x.frames[0].planeCount > 0)
        x.newFrame = true;
    x.mode = 1;
    if (p->playerListener_)
        p->playerListener_->onPanoPlayerLoaded();
}

bool PanoPlayer::loadWeightMaps()
{
    if (weightMapPaths_.empty() || !renderContext_)
        return false;
    DecodedImage pictures[4];
    const size_t n = std::min<size_t>(weightMapPaths_.size(), 4);
    ImageDecoder decoder;
    bool ok = true;
    for (size_t i = 0; i < n && ok; ++i)
        ok = decoder.decodeImage(weightMapPaths_[i], 9999, &pictures[i], IMAGE_FORMAT_GRAY8);
    if (ok) {
        for (size_t i = 0; i < n; ++i)
            panoRenderContext_setWeightMap(renderContext_, pictures[i].pixels, pictures[i].width, pictures[i].height,
                                           static_cast<int>(i));
    }
    for (DecodedImage& d : pictures)
        kv_picture_free(d.pixels);
    return ok;
}

void PanoPlayer::releaseGL()
{
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    exchange_->canvas->setDrawer(nullptr);
    panoRenderContext_free(renderContext_);
    renderContext_ = nullptr;
    weightMapsLoaded_ = false;
    exchange_->mode = 0;
    exchange_->setupInputs = 0;
}

void PanoPlayer::inputCallback(void* user, panoRenderViewState* view, float* angleOffsets, bool flatZoomMode,
                               float* pendingPinch, float* pendingYaw, float* pendingPitch)
{
    PanoPlayer* p = static_cast<PanoPlayer*>(user);
    if (p->gestureListener_)
        p->gestureListener_->onGesture(view, angleOffsets, flatZoomMode, pendingPinch, pendingYaw, pendingPitch);
}

void PanoPlayer::beforeDrawCallback(void* user)
{
    PanoPlayer* p = static_cast<PanoPlayer*>(user);
    if (p->decorView_)
        p->decorView_->draw(p->exchange_->canvas, 0);
}

void PanoPlayer::textureCallback(void* user, int inputIndex)
{
    PanoPlayer* p = static_cast<PanoPlayer*>(user);
    if (p->plugin_)
        p->plugin_->uploadTexture(inputIndex);
}

void PanoPlayer::screenShotTask(PanoPlayer* p)
{
    const int w = p->surfaceWidth_, h = p->surfaceHeight_;
    std::free(p->screenShotPixels_);
    p->screenShotPixels_ = nullptr;
    if (w <= 0 || h <= 0)
        return;
    const size_t row = static_cast<size_t>(w) * 4;
    p->screenShotPixels_ = static_cast<uint8_t*>(std::calloc(row * static_cast<size_t>(h), 1));
    if (!p->screenShotPixels_)
        return;
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p->screenShotPixels_);
    if (!p->screenShotListener_)
        return;
    std::vector<uint8_t> tmp(row);
    for (int i = 0; i < h / 2; ++i) {
        uint8_t* a = p->screenShotPixels_ + row * static_cast<size_t>(i);
        uint8_t* b = p->screenShotPixels_ + row * static_cast<size_t>(h - 1 - i);
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
    p->screenShot_.width = w;
    p->screenShot_.height = h;
    p->screenShot_.rgba = p->screenShotPixels_;
    p->screenShotListener_->onScreenShot(&p->screenShot_);
}

void PanoPlayer::takeScreenShot(ScreenShotListener* listener)
{
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    screenShotListener_ = listener;
    glTasks_.push_back(&PanoPlayer::screenShotTask);
}

void PanoPlayer::postGLCallback(void* argument, void (*function)(void*))
{
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    exchange_->glCallbacks.emplace_back(argument, function);
}

void PanoPlayer::readPixels(int width, int height, void* rgba)
{
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

bool PanoPlayer::dispatchTouchEvent(MotionEvent* event) { return decorView_->dispatchTouchEvent(event); }

// ---- Accessors and render-library forwards ----

Plugin* PanoPlayer::getPlugin()
{
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    return plugin_;
}

PanoPlayerOption PanoPlayer::getOptionCopy()
{
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    return option_;
}

int PanoPlayer::exchangeMode()
{
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    return exchange_->mode;
}

bool PanoPlayer::isBlockMode()
{
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    return exchange_->blockMode;
}

bool PanoPlayer::hasNewFrame()
{
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    return exchange_->newFrame;
}

bool PanoPlayer::hasRenderContext()
{
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    return renderContext_ != nullptr;
}

void PanoPlayer::setCalibration(std::string text)
{
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    option_.pluginParams.calibration = std::move(text);
}

void PanoPlayer::setFragment(Fragment* fragment)
{
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    exchange_->fragment = fragment;
}

void PanoPlayer::sphereToScreen(float yaw, float pitch, int marginX, int marginY, float* out)
{
    if (renderContext_)
        panoRenderContext_sphereToScreen(renderContext_, yaw, pitch, marginX, marginY, out);
}

panoRenderViewState* PanoPlayer::getViewState()
{
    return renderContext_ ? panoRenderContext_getViewState(renderContext_) : nullptr;
}

void PanoPlayer::setAutoRotationDelay(float seconds)
{
    if (renderContext_)
        panoRenderContext_setAutoRotationDelay(renderContext_, seconds);
}

void PanoPlayer::setAutoRotation(bool enable, float degreesPerFrame)
{
    if (renderContext_)
        panoRenderContext_setAutoRotation(renderContext_, enable, degreesPerFrame);
}

void PanoPlayer::setAutoRotationLevelPitch(bool level)
{
    if (renderContext_)
        panoRenderContext_setAutoRotationLevelPitch(renderContext_, level);
}

void PanoPlayer::setFovUnlimited(bool unlimited)
{
    if (renderContext_)
        panoRenderContext_setFovUnlimited(renderContext_, unlimited);
}

void PanoPlayer::setUpsideDown(bool upsideDown)
{
    if (renderContext_)
        panoRenderContext_setRoll(renderContext_, upsideDown ? 180.0f : 0.0f);
}

void PanoPlayer::setViewMode(int mode, float seconds, int easing)
{
    viewMode_ = mode;
    if (renderContext_)
        panoRenderContext_switchViewMode(renderContext_, mode, seconds, easing);
}

void PanoPlayer::switchViewMode(int mode, int easing)
{
    viewMode_ = mode;
    if (renderContext_)
        panoRenderContext_switchViewMode(renderContext_, mode, 0.0f, easing);
}

void PanoPlayer::setViewModeNow(int mode)
{
    viewMode_ = mode;
    if (renderContext_)
        panoRenderContext_setViewMode(renderContext_, mode);
}

void PanoPlayer::animateFov(float delta, float seconds, int reserved)
{
    if (renderContext_)
        panoRenderContext_animateFov(renderContext_, delta, seconds, reserved);
}

void PanoPlayer::getView(float* fov, float* yaw, float* pitch)
{
    if (renderContext_)
        panoRenderContext_getView(renderContext_, fov, yaw, pitch);
}

void PanoPlayer::setView(float fov, float yaw, float pitch, float nearPlane, float eyeZ)
{
    if (renderContext_)
        panoRenderContext_setView(renderContext_, fov, yaw, pitch, nearPlane, eyeZ);
}

void PanoPlayer::setFreeView(bool freeView)
{
    if (renderContext_)
        panoRenderContext_setFreeView(renderContext_, freeView);
}

void PanoPlayer::screenToSphere(float x, float y, float* out)
{
    if (renderContext_)
        panoRenderContext_screenToSphere(renderContext_, x, y, out);
}

void PanoPlayer::screenToSphereLeftEye(float x, float y, float* out)
{
    if (renderContext_)
        panoRenderContext_screenToSphereLeftEye(renderContext_, x, y, out);
}

void PanoPlayer::screenToSphereRightEye(float x, float y, float* out)
{
    if (renderContext_)
        panoRenderContext_screenToSphereRightEye(renderContext_, x, y, out);
}

void PanoPlayer::sphereToScreenLeftEye(float yaw, float pitch, int marginX, int marginY, float* out)
{
    if (renderContext_)
        panoRenderContext_sphereToScreenLeftEye(renderContext_, yaw, pitch, marginX, marginY, out);
}

void PanoPlayer::sphereToScreenRightEye(float yaw, float pitch, int marginX, int marginY, float* out)
{
    if (renderContext_)
        panoRenderContext_sphereToScreenRightEye(renderContext_, yaw, pitch, marginX, marginY, out);
}

}  // namespace KavoPanoPlayer
