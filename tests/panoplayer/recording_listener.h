// A plugin listener that records what a plugin reports, for the plugin tests.
#pragma once

#include "panoplayer/Plugin.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvtest {

// Collects a plugin's status, frame and progress callbacks so that a test can wait for them and
// check their order. Each callback updates the fields under m and then wakes cv, on which
// waitUntil tests its condition again. Code that reads the public fields directly needs m while
// the plugin can still report. The mutex is not recursive, so a waitUntil condition or an onFrames
// hook must not call count, texts or the index methods.
class RecordingListener : public KavoPanoPlayer::PluginListener {
public:
    struct Event {
        int event;
        std::string text;
        std::thread::id thread;
    };
    struct Frame {
        int width, height, planeCount, pixelFormat;
        int lineSize[4];
        std::vector<uint8_t> firstRow[4];  // plane bytes of the middle row
    };

    void onPluginStatus(int event, std::string text) override {
        std::lock_guard<std::mutex> lock(m);
        events.push_back({event, text, std::this_thread::get_id()});
        cv.notify_all();
    }
    void onPluginFrames(KavoPanoPlayer::PluginFrame* frames, int count) override {
        std::lock_guard<std::mutex> lock(m);
        ++frameCalls;
        lastCount = count;
        // The counters are already updated here: on the first call the hook sees frameCalls as 1.
        if (onFrames) onFrames(frames, count);
        cv.notify_all();
    }
    void onPluginProgress(int position, int zero, int duration) override {
        std::lock_guard<std::mutex> lock(m);
        // Stores how many frame calls came before this report: two frame calls and then a report
        // append 2. progressZero grows in step, so equal indexes belong to one report.
        progressAt.push_back(frameCalls);
        progressZero.push_back(zero);
        lastPosition = position;
        lastDuration = duration;
        cv.notify_all();
    }

    // Waits until `done` holds (checked under the lock); false after a minute.
    bool waitUntil(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(60), done);
    }
    // Counts from construction, so an event recorded before the call can satisfy the wait at once.
    bool waitForEvent(int event, size_t occurrences = 1) {
        return waitUntil([&] { return countLocked(event) >= occurrences; });
    }
    size_t count(int event) {
        std::lock_guard<std::mutex> lock(m);
        return countLocked(event);
    }
    std::vector<std::string> texts(int event) {
        std::lock_guard<std::mutex> lock(m);
        std::vector<std::string> out;
        for (const Event& e : events)
            if (e.event == event) out.push_back(e.text);
        return out;
    }
    // Position of the first occurrence of an event, -1 when absent.
    int firstIndex(int event) {
        std::lock_guard<std::mutex> lock(m);
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].event == event) return int(i);
        return -1;
    }
    int lastIndex(int event) {
        std::lock_guard<std::mutex> lock(m);
        // i is tested before it is decremented: three events are visited as 2, 1, 0, and an empty
        // list skips the body.
        for (size_t i = events.size(); i-- > 0;)
            if (events[i].event == event) return int(i);
        return -1;
    }

    std::mutex m;
    std::condition_variable cv;
    std::vector<Event> events;
    int frameCalls = 0;
    int lastCount = 0;
    std::vector<int> progressAt;
    std::vector<int> progressZero;
    int lastPosition = -1, lastDuration = -1;
    // Runs inside onPluginFrames with the lock held.
    std::function<void(KavoPanoPlayer::PluginFrame*, int)> onFrames;

private:
    // Takes no lock, because waitForEvent's condition runs with m already held; callers must hold
    // it.
    size_t countLocked(int event) const {
        size_t n = 0;
        for (const Event& e : events) n += e.event == event;
        return n;
    }
};

}  // namespace kvtest
