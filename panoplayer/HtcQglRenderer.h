// Headset output: a render thread with its own GL context that waits for the
// headset's poses, uploads the newest frame as three luminance textures,
// draws a textured sphere from inside for each eye, resolves both eyes side
// by side into one texture and submits its halves to the runtime's
// compositor. The runtime is the one installed in platform/kv_vr.h.
#pragma once

#include <QImage>
#include <QMatrix4x4>
#include <QObject>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions_2_0>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QSurfaceFormat>
#include <QString>

#include <atomic>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kv_colour.h"
#include "platform/kv_vr.h"

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

// Planes Y, U, V of a planar 4:2:0 picture in the first three entries, and
// the matrix and range they are read with (zeroed: BT.601 studio range, as
// an untagged picture is read).
struct HeadsetFrame {
    uint8_t* data[8];
    int linesize[8];
    int extra[2];
    int width;
    int height;
    kv_colour colour;
};

class HtcQglRenderer : public QObject {
    Q_OBJECT
public:
    HtcQglRenderer();
    ~HtcQglRenderer() override;

    // GUI thread: connects to the runtime and starts the render thread once.
    // False (logged, no thread) without a runtime, headset or compositor.
    bool start();
    // Frame thread: keeps a copy of the picture (the upper or left picture of
    // a stereo pair). -1 for a record without planes or with short rows.
    int updateFrame(const HeadsetFrame* frame);
    int updateImage(QImage image);
    // Whether the thread submits pictures; off, it waits without touching
    // the compositor. When this returns false no submission is under way.
    void setSubmitting(bool submitting);

    // A copy of the kept picture's record (planes valid until the next updateFrame).
    HeadsetFrame storedFrame();
    bool isStarted() const { return started; }

    // Wavefront OBJ to x, y, z, u, v per corner; an unreadable file or a
    // corner outside the lists read so far gives an empty list.
    static std::vector<float> loadObjMesh(const QString& path);
    // The unit sphere drawn for each eye: x, y, z, u, v per corner.
    static const std::vector<float>& sphereMeshVertices();

signals:
    void SigImage(QImage image);

private:
    void run();
    bool initVR();
    bool initGL();
    void cleanupGL();
    bool updatePoses();
    void uploadFrame();
    void uploadImage();
    void renderStereo();
    void renderEye(int eye);
    bool buildShaders();
    void uploadYuvTextures(const HeadsetFrame* frame);
    void uploadRgbaTexture(const QImage& image);
    QMatrix4x4 eyeTransform(int eye) const;
    static QMatrix4x4 convertMatrix34(const KvVrMatrix34& m);
    static QMatrix4x4 convertMatrix44(const KvVrMatrix44& m);
    void logGlError(const char* format);
    void setLinearClampToEdge();  // on the bound texture
    void freePlanes();

    // The render thread's GL 2.0 functions; a table owned by the context (a
    // base class of this object would outlive the context and leak it).
    QOpenGLFunctions_2_0* gl = nullptr;
    bool stopped = false;
    std::atomic<bool> running{false};
    std::unique_ptr<boost::thread> thread;
    QOffscreenSurface* surface = nullptr;
    QOpenGLContext* context = nullptr;
    QSurfaceFormat surfaceFormat;
    const KvVrRuntime* vrSystem = nullptr;
    KvVrPose devicePoses[KVVR_MAX_DEVICES];
    QMatrix4x4 deviceMatrices[KVVR_MAX_DEVICES];
    QMatrix4x4 projectionLeft, eyePosLeft, projectionRight, eyePosRight, hmdPose;
    QOpenGLShaderProgram* program = nullptr;
    QOpenGLBuffer vbo;
    QOpenGLVertexArrayObject* vao = nullptr;
    uint32_t renderWidth = 0, renderHeight = 0;
    QOpenGLFramebufferObject* fboLeft = nullptr;
    QOpenGLFramebufferObject* fboRight = nullptr;
    QOpenGLFramebufferObject* fboResolve = nullptr;
    int vertexCount = 0;
    int isYuvLocation = -1;
    int isYuv = 0;
    GLuint textures[3] = {0, 0, 0};
    int samplerLocations[3] = {-1, -1, -1};
    int colorConversionLocation = -1;
    int colorOffsetLocation = -1;
    // The uploaded picture's colours, and the matrix and offset worked out
    // for them when they last changed (once per stream).
    kv_colour uploadedColour{};
    kv_colour matrixColour{};
    bool matrixReady = false;
    float colourMatrix[9] = {};
    float colourOffset[3] = {};
    int textureWidth = 0, textureHeight = 0;
    int planeWidths[3] = {0, 0, 0}, planeHeights[3] = {0, 0, 0};  // storage of the Y, U, V textures
    int positionLocation = -1, texCoordLocation = -1, transformLocation = -1;
    HeadsetFrame planes{};
    boost::mutex mutex;                 // planes, image, newFrame, hasFrame, submitting's waits
    boost::condition_variable wakeUp;   // a first frame, submitting turned on, or the stop
    boost::mutex passMutex;             // held by the render thread from upload to submission
    bool newFrame = false;
    QImage image;
    bool hasFrame = false;
    std::atomic<bool> submitting{true};
    bool started = false;
};
