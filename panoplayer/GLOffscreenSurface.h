// GL hosts without a window: a render thread draws a player into a
// framebuffer object of its own, as fast as the player supplies pictures.
// GlfwSurface takes its context from a hidden GLFW window.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

struct GLFWwindow;

namespace KavoPanoPlayer {

class PanoPlayer;

class GLOffscreenSurfacePrivate {
public:
    virtual ~GLOffscreenSurfacePrivate() = default;
    PanoPlayer* getPlayer() const { return player; }

    pthread_t thread{};
    bool joinable = false;
    PanoPlayer* player = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    bool multisample = true;
    uint32_t framebuffer = 0;
    uint32_t colorRenderbuffer = 0;
    uint32_t msFramebuffer = 0;
    uint32_t msColorRenderbuffer = 0;
    int32_t samples = 0;  // the multisample count in use (clamped to what the driver offers)
    std::atomic<bool> stopRequested{false};
};

class GLOffscreenSurface {
public:
    explicit GLOffscreenSurface(PanoPlayer* player);
    // Stops a surface still running (the context of a derived class is
    // already gone by then, so derived classes stop in their own destructor).
    virtual ~GLOffscreenSurface();
    GLOffscreenSurface(const GLOffscreenSurface&) = delete;
    GLOffscreenSurface& operator=(const GLOffscreenSurface&) = delete;

    // Creates the context and starts the render thread. False (and no
    // thread) when there is no context to render with.
    bool start(int width, int height, bool multisample);
    // Stops and joins the render thread and destroys the context; a second call does nothing.
    void stop();
    // Render thread: resolves the multisample picture into the plain
    // framebuffer and binds that for reading.
    void blitFramebuffer();

    PanoPlayer* getPlayer() const { return player; }
    bool isStopped() const { return stopped; }
    // Samples of the multisample framebuffer, 0 without one (valid once a frame was drawn).
    int sampleCount() const { return d->samples; }

    // Longest pause of the loop while the player has nothing new to draw.
    static constexpr int kIdleSleepMs = 2;

protected:
    // Caller's thread: false when no context could be created.
    virtual bool createContext() { return true; }
    // Render thread.
    virtual void makeCurrent() {}
    virtual void doneCurrent() {}
    // Caller's thread, after the render thread ended.
    virtual void destroyContext() {}

private:
    static void* renderThread(void* self);
    void renderLoop();

    PanoPlayer* player;
    int32_t width = 0;
    int32_t height = 0;
    bool multisample = false;
    bool stopped = false;
    GLOffscreenSurfacePrivate* d;
};

class GlfwSurface : public GLOffscreenSurface {
public:
    explicit GlfwSurface(PanoPlayer* player);
    ~GlfwSurface() override;

    // Windows of all GLFW surfaces alive in the process.
    static int liveWindows();

protected:
    bool createContext() override;
    void makeCurrent() override;
    void doneCurrent() override;
    void destroyContext() override;

private:
    GLFWwindow** window;
};

}  // namespace KavoPanoPlayer
