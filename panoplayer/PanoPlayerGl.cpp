// The panorama player's GL-thread half: runs on the GL host's thread with
// its GL context current (the Qt widget's GUI thread, or the offscreen
// surface's own thread). Surface callbacks, the draw, the render set-up and
// the other GL tasks, read-back, the decor view, and the render-library
// forwards, which read the render context this thread owns without a lock.
// It takes frames from the plugins' threads through the frame exchange.
#include "panoplayer/PanoPlayer.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "base/Logger.h"
#include "lens/lensModels.h"
#include "panoplayer/ImageDecoder.h"
#include "platform/kv_picture.h"
#include "render/canvasRender.h"
#include "render/renderPixelFormats.h"

namespace KavoPanoPlayer {

namespace {

// Pixel formats the render library takes as they are; others go in as I420.
int setupPixelFormat(int format)
{
    return kvpixel::find(format).engineAsIs ? format : RENDER_PIXEL_FORMAT_I420;
}

}  // namespace

void initialiseHostGL()
{
    // Must be set before glewInit, which then also loads entry points that the driver does not
    // list as extensions. The calls below need those pointers and a current GL context.
    glewExperimental = GL_TRUE;
    glewInit();
    glClearColor(0, 0, 0, 1);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_MULTISAMPLE);
}

// Returns the first rule that applies: an explicit request, the calibration text, the picture's
// shape, then the plain sphere. For cube faces and mesh photos the request goes back unchanged,
// even when it is -1.
int chooseDeviceModel(int requestedModel, int pluginType, const std::string& calibration, int width, int height)
{
    if (requestedModel != -1 || pluginType == PluginType_CUBE || pluginType == PluginType_MESH_PHOTO)
        return requestedModel;
    if (const lensModel* picked = lensModel_pickedByText(calibration.c_str()))
        return picked->deviceModel;
    // For example 2880x2880 (difference 0) and 7680x1920 (7680 - 4 * 1920 = 0) are taken as stereo
    // pairs, and so is 2880x2872, 8 pixels off. 3840x1920 misses both tests, by 1920 and 3840, and
    // falls through to the sphere.
    if (std::abs(width - height) <= 10 || std::abs(width - 4 * height) <= 10)
        return MODEL_DEVICE_SPHERE_Tesk3D;
    return MODEL_DEVICE_SPHERE;
}

int setupRotation(int deviceModel, int width, int height, int rotation)
{
    // The division is between integers: 1920x1080 gives 1 and counts as flat, 3840x1920 gives 2
    // and does not. Ratios between 2 and 3 also give 2. The height is tested first, so an unknown
    // size of 0 never reaches the division.
    const bool flat = deviceModel == MODEL_DEVICE_SPHERE && width > 0 && height > 0 && width / height != 2;
    // Only quarter turns pass; any other angle, negative ones included, becomes 0.
    return flat && (rotation == 90 || rotation == 180 || rotation == 270) ? rotation : 0;
}

panoRenderViewParam renderViewParam(const ViewParams& v, uint32_t returnFramebuffer)
{
    panoRenderViewParam view;
    // Fields of the library's record that are not assigned below stay zero.
    std::memset(&view, 0, sizeof(view));
    view.returnFramebuffer = returnFramebuffer;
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
    // Comes last because the library is handed the record itself: the view mode and the per-mode
    // fields of view have to be in place by then.
    view.fov = panoRenderViewParam_initialFov(&view, v.fov);
    return view;
}

float initialFieldOfView(const ViewParams& v)
{
    // The framebuffer is only stored in the record, so 0 will do when just the field of view is
    // wanted.
    return renderViewParam(v, 0).fov;
}

void PanoPlayer::onSurfaceCreated()
{
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    maxTextureSize_ = size;
    // This atomic copy is the one play reads on its own thread to bound the plugin's picture size.
    // Until the first surface exists it is 0, and play falls back to 8192.
    glMaxTextureSize_ = size;
    // A new GL context (the host re-created its surface): build the set-up
    // of the medium shown again.
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    // Queues a set-up only when a medium is known, no context is alive and none is queued yet. A
    // second entry would free and rebuild the context that the first has just made. The task
    // itself runs in the next onDrawFrame.
    if (!mediaInfos_.empty() && !renderContext_ &&
        std::find(glTasks_.begin(), glTasks_.end(), &PanoPlayer::renderSetupTask) == glTasks_.end())
        glTasks_.push_back(&PanoPlayer::renderSetupTask);
}

void PanoPlayer::onSurfaceChanged(int width, int height)
{
    surfaceWidth_ = width;
    surfaceHeight_ = height;
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    // The decor view is measured here only when a fragment uses it; the canvas below follows the
    // surface size in either case.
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

// Draws one frame in a fixed order: picture, decor view, queued GL tasks, posted callbacks, then
// the reports to plugin and host. The exchange lock is held from after onBeginFrame until the
// callbacks have run. Whatever runs in that stretch must not call a player method that takes the
// lock, because std::mutex is not recursive.
void PanoPlayer::onDrawFrame()
{
    GLSurfaceRender::onDrawFrame();
    onBeginFrame();
    FrameExchange& x = *exchange_;
    std::unique_lock<std::mutex> lock(x.mutex);
    bool blank = x.mode == 0;
    if (x.mode != 0 && renderContext_) {
        // The wait gives up the lock, so a plugin thread can store a frame or end the stream
        // meanwhile; that is why the mode is read again afterwards. After 40 ms without a frame
        // the draw goes on and repeats the last picture.
        if (x.blockMode && !x.newFrame)
            x.frameAvailable.wait_for(lock, std::chrono::milliseconds(kBlockWaitDrawMs),
                                      [&x] { return x.newFrame || x.mode == 0; });
        if (x.mode == 0)
            return;
    }
    // In mode 2 a waiting frame is not uploaded: it may belong to a new medium whose set-up is
    // still queued.
    const bool upload = x.mode == 1 && x.newFrame;
    bool uploadsPicture = false;
    Plugin* drawnBy = nullptr;  // told after the lock: its frames are on screen
    int drawnTag = 0;
    // A new frame may carry no plane data at all, since onPluginFrames raises the flag for those
    // too. Only a frame with a first plane counts as a picture for the frame hook, texturesFilled
    // and the plugin's draw report.
    for (int i = 0; upload && i < PLUGIN_MAX_FRAMES; ++i)
        uploadsPicture = uploadsPicture || (x.frames[i].planeCount > 0 && x.frames[i].data[0]);
    if (x.mode != 0 && renderContext_ && !x.texturesFilled && !uploadsPicture) {
        // A set-up without a picture yet: its textures hold nothing worth
        // showing (green, for planar YUV).
        blank = true;
    } else if (x.mode != 0 && renderContext_) {
        // The table is rebuilt for each draw from the stored frames, so no pointer of a released
        // frame survives in it. Cleared frames have a plane count of 0 and leave their entries
        // null.
        std::memset(&x.planeTable, 0, sizeof(x.planeTable));
        for (int i = 0; i < PLUGIN_MAX_FRAMES; ++i) {
            for (int p = 0; p < x.frames[i].planeCount; ++p)
                x.planeTable.planes[i][p] = x.frames[i].data[p];
        }
        // Framebuffer and size are handed over on each draw, so a change made by the host takes
        // effect without a new set-up.
        panoRenderContext_setFramebuffer(renderContext_, static_cast<uint32_t>(defaultFramebuffer_));
        panoRenderContext_setViewport(renderContext_, surfaceWidth_, surfaceHeight_);
        if (option_.pluginParams.deviceModel > 4000 && !weightMapsLoaded_)
            weightMapsLoaded_ = loadWeightMaps();
        if (uploadsPicture && frameHook_)
            frameHook_->onUploadFrames(x.frames, PLUGIN_MAX_FRAMES);
        panoRenderContext_draw(renderContext_, &x.planeTable, upload);
        if (uploadsPicture) {
            x.texturesFilled = true;
            // Plugin and tag are noted while the lock is held, because a play request may replace
            // both once it is released.
            drawnBy = plugin_;
            drawnTag = x.frames[0].tag;
        }
        // In mode 2 the flag stays up, so a frame that arrived before its set-up is still uploaded
        // once the mode returns to 1.
        if (x.mode == 1)
            x.newFrame = false;
        // This is the decor view's second pass, 1, on top of the picture; beforeDrawCallback draws
        // pass 0.
        if (decorView_) {
            decorView_->layout(0, 0, surfaceWidth_, surfaceHeight_);
            decorView_->draw(x.canvas, 1);
        }
        onFrameDrawn();
        // A producer waiting in onPluginFrames sees newFrame lowered, but can go on only when this
        // draw lets go of the lock.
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
    // Tasks run after the drawing, so a screenshot reads the picture just drawn, and a set-up
    // shows its first picture in the following draw. Swapping the lists means that a task queued
    // by a running task waits for the next draw and does not disturb this loop; it also keeps both
    // vectors' storage in use.
    if (!glTasks_.empty()) {
        runningGlTasks_.swap(glTasks_);
        for (size_t i = 0; i < runningGlTasks_.size(); ++i)
            runningGlTasks_[i](this);
        runningGlTasks_.clear();
    }
    // Swapped out for the same reason as the tasks. The lock is still held here, so a callback
    // that calls postGLCallback would block on it.
    if (!x.glCallbacks.empty()) {
        runningCallbacks_.swap(x.glCallbacks);
        for (size_t i = 0; i < runningCallbacks_.size(); ++i)
            runningCallbacks_[i].second(runningCallbacks_[i].first);
        runningCallbacks_.clear();
    }
    // Shared values are copied before the unlock, as plugin threads may change them right after.
    // The failure flag is lowered at once, so each failed set-up is reported a single time.
    const int mode = x.mode;
    const int decodeFps = decodeFps_;
    const bool failed = setupFailed_;
    setupFailed_ = false;
    lock.unlock();
    // Called without the lock, so that the plugin is free to call back into the player.
    if (drawnBy)
        drawnBy->onFramesDrawn(drawnTag);
    if (failed && pluginListener_)
        pluginListener_->onPanoPlayerPluginStatusChanged(PanoPluginStatus_ERROR, "render set-up failed");
    onEndFrame();

    const int64_t t = now();
    ++x.framesSinceReport;
    // The counter includes repeated and blank draws, not just new pictures. With mode 0 or no
    // listener nothing is reset, so the first report after such a pause covers all the draws made
    // during it.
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

namespace {

// Compares exactly, without a tolerance, so even the smallest movement counts as a change.
bool sameView(const panoRenderViewState& a, const panoRenderViewState& b)
{
    return a.pitch == b.pitch && a.yaw == b.yaw && a.bank == b.bank && a.fov == b.fov && a.zoom == b.zoom &&
           a.panX == b.panX && a.panY == b.panY;
}

}  // namespace

// Compares this draw with the one before and keeps the result for needsRedraw. When a view moves
// from yaw 10 to 12 and stops, the draw at 12 is marked as changed and causes one more; that one
// finds 12 again, and drawing on demand comes to rest.
void PanoPlayer::rememberDrawnState()
{
    DrawnState now;
    {
        // The lock is needed for the mode only; the render context belongs to this thread.
        std::lock_guard<std::mutex> lock(exchange_->mutex);
        now.mode = exchange_->mode;
    }
    now.context = renderContext_;
    // Without a context the view stays all zero, which still compares equal from one draw to the
    // next.
    if (renderContext_)
        now.view = *panoRenderContext_getViewState(renderContext_);
    now.changed = now.mode != drawn_.mode || now.context != drawn_.context || !sameView(now.view, drawn_.view);
    drawn_ = now;
}

bool PanoPlayer::needsRedraw()
{
    // These two tests need no lock and settle the question while the view is in motion.
    if (drawn_.changed || hasDueTask())
        return true;
    {
        std::lock_guard<std::mutex> lock(exchange_->mutex);
        const FrameExchange& x = *exchange_;
        // A new picture is drawn only in mode 1; the other modes keep what they show.
        if ((x.newFrame && x.mode == 1) || x.mode != drawn_.mode || !glTasks_.empty() || !x.glCallbacks.empty() ||
            setupFailed_)
            return true;
    }
    if (renderContext_ != drawn_.context || (decorView_ && decorView_->needsLayout()))
        return true;
    if (!renderContext_)
        return false;
    // The comparison catches a view moved between draws, for example by setView, when no animation
    // is running.
    return panoRenderContext_isAnimating(renderContext_) ||
           !sameView(*panoRenderContext_getViewState(renderContext_), drawn_.view);
}

// Replaces the render context by one built for the current medium. It runs from the task list in
// onDrawFrame with the exchange lock held, so it uses shared fields directly and calls only the
// "Locked" helpers. Success ends in mode 1; a failure leaves no context, mode 0 and setupFailed_
// raised, which onDrawFrame reports after unlocking.
void PanoPlayer::renderSetupTask(PanoPlayer* p)
{
    FrameExchange& x = *p->exchange_;
    panoRenderContext_free(p->renderContext_);
    p->renderContext_ = panoRenderContext_create();
    // With 0 inputs framesMatchSetupLocked accepts any frame. The new size and format are entered
    // again near the end, once the set-up has succeeded.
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
    // The same condition under which chooseDeviceModel looked at the medium's calibration, so
    // model and text come from one source. As params is a reference, the stored request takes over
    // the text and getOptionCopy returns it.
    if (params.deviceModel == -1 && params.pluginType != PluginType_CUBE && params.pluginType != PluginType_MESH_PHOTO) {
        text = info.calibration;
        params.calibration = text;
    }
    // Copies at most one byte less than the field holds; the memset above supplies the terminating
    // zero, also for a text that is cut.
    std::strncpy(setup.calibration, text.c_str(), PANO_RENDER_CALIBRATION_SIZE - 1);
    setup.deviceModel = model;
    setup.sourceLayout = params.pluginType;
    setup.initialRoll = 0.0f;
    setup.inputRotation = setupRotation(model, w, h, info.rotation);
    setup.converterTag = p->converterTag_;
    setup.flipInput = params.flipInput;
    setup.swapRedBlue = params.swapRedBlue;
    setup.lensFlip = params.lensFlip;
    setup.lensFlipAxis = params.lensFlipAxis;
    setup.noFade = params.noFade;
    setup.offscreenOutput = params.offscreenOutput;
    setup.colour = info.colour;
    std::memcpy(setup.externalTextures, params.externalTextures, sizeof(setup.externalTextures));
    const int fmt = setupPixelFormat(info.pixelFormat);
    // In this format the medium's own texture names replace those of the request.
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
    const lensModel* lens = lensModel_find(model);
    if (lens && lens->kind == LENS_MODEL_QUAD) {
        // Four lens pictures in one 2 x 2 texture.
        inputs = 4;
        // For lens pictures of 1920x1080 the texture becomes 3840x2160. The rectangles are
        // fractions of it: input 1 starts at x 0.5, y 0, which is pixel 1920, 0.
        setup.textureWidths[0] = 2 * w;
        setup.textureHeights[0] = 2 * h;
        const panoRenderRect rects[4] = {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}, {0, 0.5f, 0.5f, 0.5f},
                                         {0.5f, 0.5f, 0.5f, 0.5f}};
        std::copy(rects, rects + 4, setup.textureRects);
    } else if (params.pluginType == PluginType_CUBE) {
        // The six faces stay separate inputs, each of the medium's size, so no texture rectangles
        // are filled in.
        inputs = 6;
        setup.separateInputs = 1;
    } else {
        setup.textureRects[0] = panoRenderRect{0, 0, 1, 1};
    }
    // All inputs share one description, the same assumption expectMediaLocked makes when it checks
    // frames.
    for (int i = 0; i < inputs; ++i)
        setup.inputs[i] = input;
    setup.inputCount = inputs;
    // A kind outside 0 to 4 leaves the field at the zero set by the memset.
    if (p->rendererKind_ >= 0 && p->rendererKind_ <= 4)
        setup.rendererKind = p->rendererKind_;

    panoRenderViewParam view =
        renderViewParam(p->option_.viewParams, static_cast<uint32_t>(p->defaultFramebuffer_));

    const bool ok = panoRenderContext_setup(p->renderContext_, &setup, &view);
    if (ok) {
        int size[2] = {0, 0};
        panoRenderContext_getOutputSize(p->renderContext_, size);
        x.canvas->setTargetSize(size[0], size[1]);
    }
    // The library is given the addresses of these objects. Being static, they stay valid however
    // long it holds on to them.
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
        // A drawer left from an earlier set-up belonged to the context freed at the top, so the
        // canvas must let go of it.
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
    // Has to come before the check below, which compares the stored frames with the values entered
    // here.
    p->expectMediaLocked();
    // Frames stored before the set-up are uploaded by the first draw when
    // they fit it (also after a re-created GL context, when a still picture
    // sends no further frame).
    if (!p->framesMatchSetupLocked(x.frames, PLUGIN_MAX_FRAMES))
        p->clearFramesLocked();
    else if (x.frames[0].planeCount > 0)
        x.newFrame = true;
    // Set last, when context, canvas and expected format agree. The change of mode also makes
    // needsRedraw ask for the draw that shows the first picture.
    x.mode = 1;
    if (p->playerListener_)
        p->playerListener_->onPanoPlayerLoaded();
}

// Decodes up to four grey pictures and gives them to the render context, the position in the path
// list being the map's index. All are decoded before the first is handed over, so an unreadable
// file never leaves a partial set.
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
    // Runs on both paths: when a later picture fails, the ones decoded before it are released here
    // too.
    for (DecodedImage& d : pictures)
        kv_picture_free(d.pixels);
    return ok;
}

// Keeps the media description and the stored frames; from these onSurfaceCreated can queue a new
// set-up, which then shows a still picture again without a further frame from the plugin.
void PanoPlayer::releaseGL()
{
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    // The drawer is the canvas of the render context, so it is detached before that context is
    // freed.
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
    // The user pointer is the player that renderSetupTask registered along with the callback.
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
    // Reads plugin_ without locking and so relies on the caller holding the exchange lock, as
    // onDrawFrame does around the library's draw. Locking here as well would deadlock.
    if (p->plugin_)
        p->plugin_->uploadTexture(inputIndex);
}

// Reads the surface back into a buffer the player owns. The previous buffer is freed first, so the
// pixels of an earlier shot are invalid from then on, even if this one fails. With an empty
// surface or no memory the listener is not called.
void PanoPlayer::screenShotTask(PanoPlayer* p)
{
    const int w = p->surfaceWidth_, h = p->surfaceHeight_;
    std::free(p->screenShotPixels_);
    p->screenShotPixels_ = nullptr;
    if (w <= 0 || h <= 0)
        return;
    // Four bytes per pixel make each row a multiple of 4, so GL's default pack alignment adds no
    // padding. The size is computed in size_t so that a large surface does not overflow int.
    const size_t row = static_cast<size_t>(w) * 4;
    p->screenShotPixels_ = static_cast<uint8_t*>(std::calloc(row * static_cast<size_t>(h), 1));
    if (!p->screenShotPixels_)
        return;
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p->screenShotPixels_);
    if (!p->screenShotListener_)
        return;
    std::vector<uint8_t> tmp(row);
    // GL delivers the bottom row first, so rows are swapped from the outside in. With 5 rows, 0
    // and 4 then 1 and 3 change places, and row 2 stays.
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
    // Called with the exchange lock held: the listener must not call takeScreenShot or another
    // locking method from here.
    p->screenShotListener_->onScreenShot(&p->screenShot_);
}

void PanoPlayer::readPixels(int width, int height, void* rgba)
{
    // Unlike a screenshot, the rows stay in GL order, bottom row first. The caller's buffer must
    // hold width * height * 4 bytes, 8294400 for 1920x1080.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

bool PanoPlayer::dispatchTouchEvent(MotionEvent* event) { return decorView_->dispatchTouchEvent(event); }

// ---- Render-library forwards ----

void PanoPlayer::sphereToScreen(float yaw, float pitch, int marginX, int marginY, float* out)
{
    // Without a render context the output is left untouched, here and in the other conversions
    // below, so callers should give it a value beforehand.
    if (renderContext_)
        panoRenderContext_sphereToScreen(renderContext_, yaw, pitch, marginX, marginY, out);
}

panoRenderViewState* PanoPlayer::getViewState()
{
    // The state lives inside the render context: the pointer must not be kept across a set-up or
    // releaseGL.
    return renderContext_ ? panoRenderContext_getViewState(renderContext_) : nullptr;
}

void PanoPlayer::setAutoRotationDelay(float seconds)
{
    // A setting made while there is no context is dropped, not stored for the next set-up.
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
    // Sets an absolute roll, so repeating the same call does not turn the picture back.
    if (renderContext_)
        panoRenderContext_setRoll(renderContext_, upsideDown ? 180.0f : 0.0f);
}

void PanoPlayer::setViewMode(int mode, float seconds, int easing)
{
    // Recorded even without a context, so getViewMode returns the last mode asked for.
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
