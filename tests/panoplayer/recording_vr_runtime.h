// A headset runtime for tests: fixed eye matrices, a paced pose wait, and a
// record of every submission with the submitted texture read back while the
// renderer's context is current.
#pragma once

#include "platform/kv_vr.h"
#include "tests/common/wait_for.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_2_0>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace kvengine {

// Stands in for a headset by filling a table of plain function pointers with static callbacks,
// which find their object again through the self pointer. The renderer calls through table(),
// while the test reads the counts and submissions under m_ or sleeps on cv_ until enough have
// arrived. The public settings are read without the lock, so set them before the renderer starts
// using the table. The table points back at this object, which must outlive its use.
class RecordingVrRuntime {
public:
    struct Submission {
        int eye;
        uint32_t texture;
        KvVrBounds bounds;
        int width = 0, height = 0;
        std::vector<uint8_t> rgb;  // the whole texture, rows bottom-up
    };

    int connectResult = KVVR_OK;
    bool compositor = true;
    uint32_t eyeWidth = 48, eyeHeight = 40;
    int poseIntervalMs = 5;  // a headset refreshing at about 200 Hz

    RecordingVrRuntime()
    {
        // Filled by position, so the callbacks must stay in the order in which KvVrRuntime
        // declares its members.
        table_ = KvVrRuntime{this, &connect, &hasCompositor, &targetSize, &projection,
                             &eyeToHead, &waitGetPoses, &submit, &disconnect};
    }
    const KvVrRuntime* table() const { return &table_; }

    int connects()
    {
        std::lock_guard<std::mutex> l(m_);
        return connects_;
    }
    int disconnects()
    {
        std::lock_guard<std::mutex> l(m_);
        return disconnects_;
    }
    // Returns a copy, pixels included, so a test can examine it while further submissions arrive.
    std::vector<Submission> submissions()
    {
        std::lock_guard<std::mutex> l(m_);
        return submissions_;
    }
    // Waits until at least `count` submissions were made; false once the deadline passed.
    bool waitForSubmissions(size_t count)
    {
        std::unique_lock<std::mutex> l(m_);
        // Each eye counts as one submission, so a frame that submits both eyes adds two to the
        // total.
        return cv_.wait_for(l, kvtest::kWaitDeadline, [&] { return submissions_.size() >= count; });
    }

private:
    static RecordingVrRuntime* me(void* self) { return static_cast<RecordingVrRuntime*>(self); }
    static int connect(void* self)
    {
        std::lock_guard<std::mutex> l(me(self)->m_);
        // Counted before the result is returned, so attempts that connectResult makes fail are
        // included.
        ++me(self)->connects_;
        return me(self)->connectResult;
    }
    static int hasCompositor(void* self) { return me(self)->compositor ? 1 : 0; }
    static void targetSize(void* self, uint32_t* w, uint32_t* h)
    {
        *w = me(self)->eyeWidth;
        *h = me(self)->eyeHeight;
    }
    // A 90-degree symmetric frustum in OpenGL convention.
    static KvVrMatrix44 projection(void*, int, float n, float f)
    {
        KvVrMatrix44 m;
        std::memset(&m, 0, sizeof m);
        m.m[0][0] = 1.0f;
        m.m[1][1] = 1.0f;
        // Indexed as row, then column. With n = 1 and f = 3 this row is -2 and -3: a point at z =
        // -1 gets depth -1 / 1 = -1, and one at z = -3 gets 3 / 3 = 1. f must differ from n.
        m.m[2][2] = -(f + n) / (f - n);
        m.m[2][3] = -2.0f * f * n / (f - n);
        m.m[3][2] = -1.0f;
        return m;
    }
    // Eyes 3 cm either side of the head.
    static KvVrMatrix34 eyeToHead(void*, int eye)
    {
        KvVrMatrix34 m;
        std::memset(&m, 0, sizeof m);
        m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
        m.m[0][3] = eye == KVVR_EYE_LEFT ? -0.03f : 0.03f;
        return m;
    }
    static int waitGetPoses(void* self, KvVrPose* poses, int count)
    {
        // The sleep happens without m_ held, so a test can read or wait for submissions meanwhile.
        const auto refresh = std::chrono::milliseconds(me(self)->poseIntervalMs);
        std::this_thread::sleep_for(refresh);  // real time: on purpose, a headset's pace is the scenario, not a wait
        // Clears every slot, leaving those after the first marked as not valid. Slot 0 is written
        // regardless of count, so the caller must pass room for at least one pose.
        std::memset(poses, 0, sizeof(*poses) * static_cast<size_t>(count));
        poses[0].poseIsValid = 1;
        poses[0].deviceToAbsoluteTracking.m[0][0] = 1.0f;
        poses[0].deviceToAbsoluteTracking.m[1][1] = 1.0f;
        poses[0].deviceToAbsoluteTracking.m[2][2] = 1.0f;
        poses[0].deviceToAbsoluteTracking.m[1][3] = 1.6f;  // standing height
        return 0;
    }
    static int submit(void* self, int eye, uint32_t texture, const KvVrBounds* bounds)
    {
        // The bounds are copied by value. Without a current context or the 2.0 functions, the
        // submission is still recorded, with size 0 x 0 and no pixels.
        Submission s{eye, texture, *bounds, 0, 0, {}};
        QOpenGLContext* ctx = QOpenGLContext::currentContext();
        if (ctx) {
            auto* gl = ctx->versionFunctions<QOpenGLFunctions_2_0>();
            if (gl && gl->initializeOpenGLFunctions()) {
                gl->glBindTexture(GL_TEXTURE_2D, texture);
                gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &s.width);
                gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &s.height);
                s.rgb.resize(static_cast<size_t>(s.width) * s.height * 3);
                // Rows must be packed tightly to fit the buffer. With the default alignment of 4,
                // a 5-pixel row of 15 bytes would take 16 and the read would run past the end.
                gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
                gl->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, s.rgb.data());
                gl->glBindTexture(GL_TEXTURE_2D, 0);
            }
        }
        {
            // Locked only after the readback, so a slow texture read does not block the test's
            // thread. The block ends before the notify, so a woken waiter can take the mutex
            // straight away.
            std::lock_guard<std::mutex> l(me(self)->m_);
            me(self)->submissions_.push_back(std::move(s));
        }
        me(self)->cv_.notify_all();
        return 0;
    }
    static void disconnect(void* self)
    {
        std::lock_guard<std::mutex> l(me(self)->m_);
        ++me(self)->disconnects_;
    }

    KvVrRuntime table_;
    std::mutex m_;
    std::condition_variable cv_;
    int connects_ = 0, disconnects_ = 0;
    std::vector<Submission> submissions_;
};

}  // namespace kvengine
