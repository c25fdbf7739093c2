/*
 * Keeps the VR runtime in use behind one pointer, with a built-in table that refuses to connect
 * and gives neutral answers. kvvr_runtime falls back to that table while the pointer is null, so
 * its callers get a table with every call filled in. An installed table is not copied: it must
 * stay alive as long as anyone may use it.
 */
#include "platform/kv_vr.h"

#include <stdatomic.h>
#include <stddef.h>
#include <string.h>

/* The default: no runtime is installed on this platform. */
static int none_connect(void *self) { (void)self; return KVVR_ERROR_NO_RUNTIME; }
static int none_hasCompositor(void *self) { (void)self; return 0; }
static void none_targetSize(void *self, uint32_t *w, uint32_t *h)
{
    (void)self;
    if (w) *w = 0;
    if (h) *h = 0;
}
static KvVrMatrix44 none_projection(void *self, int eye, float n, float f)
{
    (void)self; (void)eye; (void)n; (void)f;
    KvVrMatrix44 m;
    memset(&m, 0, sizeof m);
    /* Identity instead of zeros, so points multiplied by it keep their place. */
    for (int i = 0; i < 4; i++) m.m[i][i] = 1.0f;
    return m;
}
static KvVrMatrix34 none_eyeToHead(void *self, int eye)
{
    (void)self; (void)eye;
    KvVrMatrix34 m;
    memset(&m, 0, sizeof m);
    for (int i = 0; i < 3; i++) m.m[i][i] = 1.0f;
    return m;
}
static int none_waitGetPoses(void *self, KvVrPose *poses, int count)
{
    (void)self;
    /* Zeroing also clears poseIsValid, so a caller that overlooks the -1 still sees no valid pose. */
    if (poses && count > 0) memset(poses, 0, sizeof(*poses) * (size_t)count);
    return -1;
}
static int none_submit(void *self, int eye, uint32_t tex, const KvVrBounds *b)
{
    (void)self; (void)eye; (void)tex; (void)b;
    return -1;
}
static void none_disconnect(void *self) { (void)self; }

static const KvVrRuntime kNoRuntime = {
    NULL, none_connect, none_hasCompositor, none_targetSize, none_projection,
    none_eyeToHead, none_waitGetPoses, none_submit, none_disconnect,
};

static _Atomic(const KvVrRuntime *) g_runtime = NULL;

const KvVrRuntime *kvvr_runtime(void)
{
    /* Loaded once, so the test and the returned value agree even if another thread swaps the
       runtime in between. */
    const KvVrRuntime *r = atomic_load(&g_runtime);
    return r ? r : &kNoRuntime;
}

void kvvr_setRuntime(const KvVrRuntime *runtime)
{
    atomic_store(&g_runtime, runtime);
}
