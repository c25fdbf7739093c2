// The panorama player's request and plugin side. Play requests run on the
// host's thread, plugin events and frames on the plugins' own threads; the
// accessors and the queueing of GL work run on any thread. All of them meet
// the GL thread only through the frame exchange, under its lock. The GL
// thread's half is in PanoPlayerGl.cpp.
#include "panoplayer/PanoPlayer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Logger.h"

namespace KavoPanoPlayer {

namespace {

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
    // Pictures are bounded to 8192, or to the GL limit where it is lower:
    // a bigger texture would stay black.
    const int glLimit = glMaxTextureSize_.load();
    maxTextureSize_ = glLimit > 0 ? std::min(8192, glLimit) : 8192;
    plugin->setMaxTextureSize(maxTextureSize_);
    plugin->setOptions(options);
    plugin->setListener(listenerFor(plugin));
    plugin->setDrawReports(true);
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
            // The last frame stays on screen. At the end of a stream the mode
            // stays: the last picture may still wait for its upload (a busy
            // GL thread), and a replay without a new open sends more.
            if (exchange_->blockMode)
                exchange_->mode = 0;
            else if (exchange_->mode != 0 && event == PluginEvent_ERROR)
                exchange_->mode = 2;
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

kv_colour PanoPlayer::mediaColour()
{
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    return mediaInfos_.empty() ? kv_colour{KV_COLOUR_BT601, 0} : mediaInfos_[0].colour;
}

void PanoPlayer::onPluginProgress(int positionMs, int zero, int durationMs)
{
    if (pluginListener_)
        pluginListener_->onPanoPlayerPluginProgress(positionMs, zero, durationMs);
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

// ---- Accessors ----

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

}  // namespace KavoPanoPlayer
