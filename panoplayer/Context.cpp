/*
 * Keeps timed tasks in a mutex-guarded vector and runs those that are due when the owner calls
 * runDueTasks, with two helpers that convert coordinates. Posting stores a task in tasks_; a run
 * moves the due ones to running_ and calls them one by one with the lock released. Removal works
 * on tasks_, and removeAll also reaches the batch under way.
 */
#include "panoplayer/Context.h"

#include <algorithm>
#include <chrono>

namespace KavoPanoPlayer {

int64_t currentTimeMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void sphereToEquirect(float yaw, float pitch, float* out)
{
    // Yaw -180 gives 0, yaw 0 gives 0.5 and yaw 180 gives 1; nothing is clamped, so angles outside
    // the range give fractions outside 0 to 1.
    out[0] = static_cast<float>((static_cast<double>(yaw) + 180.0) / 360.0);
    out[1] = static_cast<float>((static_cast<double>(pitch) + 90.0) / 180.0);
}

void rectToVertices(int x, int y, int w, int h, int viewWidth, int viewHeight, float* out)
{
    const double hw = viewWidth / 2, hh = viewHeight / 2;
    const double x0 = (x - hw) / hw, x1 = (x + w - hw) / hw;
    const double y0 = -((y - hh) / hh), y1 = -((y + h - hh) / hh);
    // Strip order is top left, bottom left, top right, bottom right. For a 100x100 view, the
    // rectangle 0, 0, 50, 50 gives x from -1 to 0 and y from 1 down to 0.
    const double v[8] = {x0, y0, x0, y1, x1, y0, x1, y1};
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<float>(v[i]);
}

Context::Context() { tasks_.reserve(16); running_.reserve(16); }

Context::~Context() = default;

int64_t Context::now() const { return clock_ ? clock_() : currentTimeMillis(); }

void Context::setClock(Clock clock) { clock_ = std::move(clock); }

void Context::post(Task task)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(task);
}

void Context::postDelayed(Task task, int delayMs)
{
    // Overwrites any due time the caller set: at clock 1000 a delay of 40 gives 1040. The task is
    // a copy, so the caller's own keeps its old value.
    task.dueTime = now() + static_cast<int64_t>(delayMs);
    post(task);
}

void Context::remove(int64_t key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only waiting tasks are dropped; one already moved to running_ still runs.
    tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(), [key](const Task& t) { return t.dueTime == key; }),
                 tasks_.end());
}

void Context::remove(int64_t key, void* argument)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(),
                                [&](const Task& t) { return t.dueTime == key && t.argument == argument; }),
                 tasks_.end());
}

void Context::removeAll(void* argument)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(), [&](const Task& t) { return t.argument == argument; }),
                 tasks_.end());
    // Entries are blanked, not erased, because runDueTasks walks this vector by index and erasing
    // would make it skip a task. A call that has already begun is not stopped.
    for (Task& t : running_) {
        if (t.argument == argument)
            t.function = nullptr;
    }
}

size_t Context::pendingTasks() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
}

bool Context::hasDueTask() const
{
    const int64_t t = now();
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(tasks_.begin(), tasks_.end(), [t](const Task& k) { return k.dueTime <= t; });
}

void Context::runDueTasks()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_.clear();
        if (tasks_.empty())
            return;
        // The clock is called with the lock held here, so a replacement clock must not call back
        // into this queue.
        const int64_t t = now();
        // Later tasks move to the front and due ones to the back. At t = 20, due times 30, 10, 20
        // leave 30 waiting and move 10 and 20 to running_. Both this step and the sort are stable,
        // which keeps posting order among equal due times.
        auto keep = std::stable_partition(tasks_.begin(), tasks_.end(), [t](const Task& k) { return k.dueTime > t; });
        running_.assign(keep, tasks_.end());
        tasks_.erase(keep, tasks_.end());
        std::stable_sort(running_.begin(), running_.end(),
                         [](const Task& a, const Task& b) { return a.dueTime < b.dueTime; });
    }
    // Each task is read under the lock: an earlier task of the same batch
    // may delete a view whose own task was already taken (removeAll clears it).
    for (size_t i = 0;; ++i) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (i >= running_.size()) {
                running_.clear();
                break;
            }
            task = running_[i];
        }
        if (task.function)
            task.function(task.argument);
    }
}

}  // namespace KavoPanoPlayer
