/* Headset runtime: the narrow set of calls the headset renderer makes of a VR
 * runtime (connect, compositor, render target size, eye matrices, pose wait,
 * per-eye submission, disconnect). No runtime ships for this platform, so the
 * default answers "no runtime"; a runtime can be installed for tests or for a
 * real backend with kvvr_setRuntime(). */
#ifndef KV_VR_H
#define KV_VR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KVVR_MAX_DEVICES 16

/* Connection results; 0 is success. */
#define KVVR_OK 0
#define KVVR_ERROR_NO_RUNTIME 100
#define KVVR_ERROR_NO_HEADSET 108

enum { KVVR_EYE_LEFT = 0, KVVR_EYE_RIGHT = 1 };

typedef struct KvVrMatrix34 { float m[3][4]; } KvVrMatrix34;
typedef struct KvVrMatrix44 { float m[4][4]; } KvVrMatrix44;

typedef struct KvVrPose {
    KvVrMatrix34 deviceToAbsoluteTracking;
    int poseIsValid;
} KvVrPose;

/* Texture bounds in 0..1 of the submitted texture. */
typedef struct KvVrBounds { float uMin, vMin, uMax, vMax; } KvVrBounds;

/* A runtime. Each call receives `self`. A connection is open between a
 * successful connect and disconnect. */
typedef struct KvVrRuntime {
    void *self;
    /* Opens the connection as a scene application; returns KVVR_OK or an error code. */
    int (*connect)(void *self);
    /* Non-zero when a compositor can be reached on the open connection. */
    int (*hasCompositor)(void *self);
    void (*recommendedTargetSize)(void *self, uint32_t *width, uint32_t *height);
    /* Projection of an eye in OpenGL convention (row-major m[row][col]). */
    KvVrMatrix44 (*projection)(void *self, int eye, float nearZ, float farZ);
    KvVrMatrix34 (*eyeToHead)(void *self, int eye);
    /* Blocks until the next poses are due and fills `count` of them. Returns 0 on success. */
    int (*waitGetPoses)(void *self, KvVrPose *poses, int count);
    /* Submits one eye: a GL texture name with its bounds. Returns 0 on success. */
    int (*submit)(void *self, int eye, uint32_t glTexture, const KvVrBounds *bounds);
    void (*disconnect)(void *self);
} KvVrRuntime;

/* The runtime in use; the default one refuses every connection with
 * KVVR_ERROR_NO_RUNTIME. Passing NULL restores the default. */
const KvVrRuntime *kvvr_runtime(void);
void kvvr_setRuntime(const KvVrRuntime *runtime);

#ifdef __cplusplus
}
#endif

#endif
