// The timed task queue every player is built on, and the interface through
// which a GL host (the Qt widget, an offscreen surface) drives a renderer.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace KavoPanoPlayer {

// Monotonic milliseconds: only ever compared with itself, so a changed wall
// clock neither stalls nor rushes due times and frame-rate reports.
int64_t currentTimeMillis();

// (yaw, pitch) in degrees to a fraction of an equirectangular picture.
void sphereToEquirect(float yaw, float pitch, float* out);
// A pixel rectangle to a triangle strip in normalised device coordinates, y up.
void rectToVertices(int x, int y, int w, int h, int viewWidth, int viewHeight, float* out);

struct Task {
    int64_t dueTime = 0;  // clock milliseconds at or after which the task runs
    void* argument = nullptr;
    void (*function)(void*) = nullptr;
};

class Context {
public:
    using Clock = std::function<int64_t()>;

    Context();
    virtual ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    virtual void post(Task task);
    virtual void postDelayed(Task task, int delayMs);
    // Drops every task due at exactly this time.
    virtual void remove(int64_t key);
    virtual void sphereToScreen(float yaw, float pitch, int marginX, int marginY, float* out) = 0;

    // Drops the tasks due at this time that carry this argument only, so a
    // view never removes another's task that happens to share the due time.
    void remove(int64_t key, void* argument);
    // Drops every task that carries this argument (its owner goes away).
    void removeAll(void* argument);
    size_t pendingTasks() const;
    // Whether a task's due time has come: one set far ahead is no reason to draw.
    bool hasDueTask() const;

    // The queue's clock; currentTimeMillis unless a test replaces it.
    int64_t now() const;
    void setClock(Clock clock);

    void setPair0(int a, int b) { pair0_[0] = a, pair0_[1] = b; }
    void setPair1(int a, int b) { pair1_[0] = a, pair1_[1] = b; }

protected:
    // Runs the tasks that are due, in due order (equal due times in posting
    // order), outside the lock so a task may post more; those run next time.
    void runDueTasks();

private:
    mutable std::mutex mutex_;
    std::vector<Task> tasks_;
    std::vector<Task> running_;  // reused so the per-frame step allocates nothing
    Clock clock_;
    int pair0_[2] = {0, 0};
    int pair1_[2] = {0, 0};
};

class IGestureListener;

class GLSurfaceRender : public Context {
public:
    GLSurfaceRender() = default;

    virtual void setDefaultFramebuffer(int fbo) { defaultFramebuffer_ = fbo; }
    // Once on the GL thread after the context exists.
    virtual void onSurfaceCreated() = 0;
    virtual void onSurfaceChanged(int /*width*/, int /*height*/) {}
    // Due tasks; players call it first in their own draw step.
    virtual void onDrawFrame() { runDueTasks(); }
    virtual void stop() {}

    void setGestureListener(IGestureListener* listener) { gestureListener_ = listener; }
    IGestureListener* getGestureListener() const { return gestureListener_; }
    int getDefaultFramebuffer() const { return defaultFramebuffer_; }

protected:
    int defaultFramebuffer_ = 0;
    IGestureListener* gestureListener_ = nullptr;
};

}  // namespace KavoPanoPlayer
