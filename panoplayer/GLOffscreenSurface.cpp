/*
 * Renders a player off screen on a dedicated thread, into framebuffers that live as long as that
 * thread's loop. The caller's thread creates the context, starts the thread, and later stops,
 * joins and destroys the context; in between, the render thread holds the context current.
 * Requests to stop pass through one atomic flag. GLFW windows are created, counted and destroyed
 * under a process-wide mutex.
 */
#include "panoplayer/GLOffscreenSurface.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "base/Logger.h"
#include "panoplayer/PanoPlayer.h"

namespace KavoPanoPlayer {

namespace {

// Asked for; drivers that offer fewer (llvmpipe: 4) get their maximum, since
// an unsupported count leaves the framebuffer incomplete and the picture black.
const int kWantedSamples = 16;

// Needs the owning context current. Zeroing the names makes a second call harmless, and a zero
// msFramebuffer is how the rest of the code knows there is no multisampling.
void deleteFramebuffer(uint32_t* fbo, uint32_t* colour)
{
    if (*colour)
        glDeleteRenderbuffers(1, colour);
    if (*fbo)
        glDeleteFramebuffers(1, fbo);
    *colour = 0;
    *fbo = 0;
}

// Leaves the new framebuffer bound. On failure the generated names stay in the out parameters, so
// the caller has to delete them.
bool makeFramebuffer(uint32_t* fbo, uint32_t* colour, int samples, int width, int height)
{
    glGenFramebuffers(1, fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glGenRenderbuffers(1, colour);
    glBindRenderbuffer(GL_RENDERBUFFER, *colour);
    if (samples > 0)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, *colour);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        Logger::errorf("offscreen surface: framebuffer %dx%d (%d samples) incomplete: 0x%x", width, height,
                       samples, status);
        return false;
    }
    return true;
}

// GLFW is process-wide: initialised once, and never terminated while a
// surface's window lives.
std::mutex& glfwMutex()
{
    static std::mutex m;
    return m;
}
// Read and changed only with glfwMutex held.
int g_liveWindows = 0;

void glfwErrorToLog(int code, const char* text)
{
    Logger::errorf("GLFW error %d: %s", code, text ? text : "");
}

}  // namespace

GLOffscreenSurface::GLOffscreenSurface(PanoPlayer* p) : player(p), d(new GLOffscreenSurfacePrivate())
{
    d->player = p;
}

GLOffscreenSurface::~GLOffscreenSurface()
{
    stop();
    delete d;
}

// Runs on the caller's thread. A surface that is already running returns true and keeps its
// present size and sampling; after stop() it can be started again with a new context.
bool GLOffscreenSurface::start(int w, int h, bool ms)
{
    if (d->joinable)
        return true;
    if (w <= 0 || h <= 0) {
        Logger::errorf("offscreen surface: bad size %dx%d", w, h);
        return false;
    }
    if (!createContext()) {
        Logger::errorf("offscreen surface: no GL context, not rendering");
        return false;
    }
    stopped = false;
    width = w;
    height = h;
    multisample = ms;
    // The render thread reads these copies, so they must be set before pthread_create.
    d->width = w;
    d->height = h;
    d->multisample = ms;
    d->stopRequested = false;
    if (pthread_create(&d->thread, nullptr, &GLOffscreenSurface::renderThread, this) != 0) {
        Logger::errorf("offscreen surface: render thread not started");
        destroyContext();
        // The context is already destroyed, so a later stop() has nothing left to do.
        stopped = true;
        return false;
    }
    d->joinable = true;
    return true;
}

void GLOffscreenSurface::stop()
{
    if (stopped)
        return;
    // The loop looks at this flag once per pass, so the join waits for the draw under way to
    // finish. For that reason stop() must not be called from the render thread.
    d->stopRequested = true;
    if (d->joinable) {
        pthread_join(d->thread, nullptr);
        d->joinable = false;
    }
    // Comes after the join because the render thread must have released the context before its
    // window is destroyed.
    destroyContext();
    stopped = true;
}

void* GLOffscreenSurface::renderThread(void* self)
{
    static_cast<GLOffscreenSurface*>(self)->renderLoop();
    return nullptr;
}

void GLOffscreenSurface::renderLoop()
{
    makeCurrent();
    initialiseHostGL();
    const int w = d->width, h = d->height;
    makeFramebuffer(&d->framebuffer, &d->colorRenderbuffer, 0, w, h);
    d->samples = 0;
    if (d->multisample) {
        GLint maxSamples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        // A driver maximum of 4 gives min(16, 4) = 4 samples; a maximum of 0 leaves multisampling
        // off.
        d->samples = std::max(0, std::min(kWantedSamples, static_cast<int>(maxSamples)));
        if (d->samples > 0 && !makeFramebuffer(&d->msFramebuffer, &d->msColorRenderbuffer, d->samples, w, h)) {
            // Falls back to the plain framebuffer: with the names back at zero, the target chosen
            // below is d->framebuffer.
            deleteFramebuffer(&d->msFramebuffer, &d->msColorRenderbuffer);
            d->samples = 0;
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const uint32_t target = d->msFramebuffer ? d->msFramebuffer : d->framebuffer;
    if (player) {
        // The player gets its target before the surface callbacks, so it already knows where to
        // draw when they run.
        player->setDefaultFramebuffer(static_cast<int>(target));
        player->onSurfaceCreated();
        player->onSurfaceChanged(w, h);
    }
    while (!d->stopRequested.load()) {
        if (!player) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSleepMs));
            // Going back to the loop condition keeps a surface without a player able to stop.
            continue;
        }
        // Block mode waits for its frames inside the draw; otherwise a pass
        // without a new picture only redraws, so the loop rests a little.
        const bool busy = player->isBlockMode() || player->hasNewFrame();
        glEnable(GL_MULTISAMPLE);
        player->onDrawFrame();
        if (!busy)
            std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSleepMs));
    }
    // The render set-up and the capture buffers belong to this context.
    if (player)
        player->releaseGL();
    // GL names can only be deleted while their context is current, so this precedes doneCurrent().
    deleteFramebuffer(&d->msFramebuffer, &d->msColorRenderbuffer);
    deleteFramebuffer(&d->framebuffer, &d->colorRenderbuffer);
    doneCurrent();
}

void GLOffscreenSurface::blitFramebuffer()
{
    if (d->msFramebuffer) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, d->msFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d->framebuffer);
        // Source and destination rectangles are equal, as GL requires when resolving a multisample
        // framebuffer, so the picture is not scaled.
        glBlitFramebuffer(0, 0, d->width, d->height, 0, 0, d->width, d->height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    }
    // The plain framebuffer stays bound for reading on return, with or without multisampling, so a
    // following glReadPixels reads finished pixels.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, d->framebuffer);
}

// ---- GLFW ----

GlfwSurface::GlfwSurface(PanoPlayer* p) : GLOffscreenSurface(p), window(new GLFWwindow*(nullptr)) {}

GlfwSurface::~GlfwSurface()
{
    // Must run here, while the virtual destroyContext() still resolves to this class. It sets
    // stopped, so the base destructor's own stop() returns at once.
    stop();
    // Frees only the slot that holds the pointer; the window itself went in destroyContext().
    delete window;
}

int GlfwSurface::liveWindows()
{
    std::lock_guard<std::mutex> lock(glfwMutex());
    return g_liveWindows;
}

bool GlfwSurface::createContext()
{
    std::lock_guard<std::mutex> lock(glfwMutex());
    if (*window)
        return true;
    glfwSetErrorCallback(&glfwErrorToLog);
    if (!glfwInit()) {
        Logger::errorf("glfw_surface: glfwInit failed");
        return false;
    }
    // Hints are process-wide and persist between windows, so they are reset before this window's
    // own are set.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_SAMPLES, 8);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    *window = glfwCreateWindow(200, 100, "glfw_surface", nullptr, nullptr);
    if (!*window) {
        Logger::errorf("glfw_surface: window not created");
        // GLFW is shut down only if no other surface has a window, since glfwTerminate would
        // destroy those as well.
        if (g_liveWindows == 0)
            glfwTerminate();
        return false;
    }
    ++g_liveWindows;
    return true;
}

void GlfwSurface::makeCurrent()
{
    if (*window)
        glfwMakeContextCurrent(*window);
}

void GlfwSurface::doneCurrent()
{
    if (*window)
        glfwMakeContextCurrent(nullptr);
}

void GlfwSurface::destroyContext()
{
    std::lock_guard<std::mutex> lock(glfwMutex());
    // Makes the call harmless when no window was created, or when it is already gone, and keeps
    // the count from dropping twice.
    if (!*window)
        return;
    glfwDestroyWindow(*window);
    *window = nullptr;
    --g_liveWindows;
}

}  // namespace KavoPanoPlayer
