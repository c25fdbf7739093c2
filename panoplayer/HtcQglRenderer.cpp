/*
 * Draws a panorama on the inside of a large sphere, once per eye, and submits the result to the
 * headset runtime. start, on the GUI thread, connects the runtime, creates the offscreen surface
 * and launches the render thread, which makes, uses and destroys the GL objects. Frame suppliers
 * copy pictures into shared storage under mutex and signal wakeUp; the render thread waits for a
 * pose, uploads a new picture if there is one, and draws. passMutex covers upload and submission,
 * so that turning output off can wait for them.
 */
#include "panoplayer/HtcQglRenderer.h"

#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QStringList>
#include <QTextStream>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/Logger.h"

namespace {

// The sphere is scaled to a radius of 1000 and must stay between these two clip distances, or it
// would be cut away.
const float kNear = 0.1f;
const float kFar = 10000.0f;
// An upper limit; initGL lowers it to what the driver supports.
const int kEyeSamples = 3;
// A failed pose wait (headset gone) retries after this rest, not at once.
const int kPoseRetryMs = 100;

const char* kVertexShader =
    "uniform mat4 transform;\n"
    "attribute vec3 a_Position;\n"
    "attribute vec2 a_TexCoordinate;\n"
    "varying vec2 v_TexCoordinate;\n"
    "void main() {\n"
    "    v_TexCoordinate = a_TexCoordinate;\n"
    "    gl_Position = transform * vec4(a_Position, 1.0);\n"
    "}\n";

// No code sets u_Texture, so it keeps the default value 0 and reads texture unit 0, where
// renderEye binds the RGBA picture. For planar pictures the offset is subtracted before the matrix
// is applied, so both uniforms must come from the same colour description.
const char* kFragmentShader =
    "uniform sampler2D u_Texture;\n"
    "uniform bool isYuv420;\n"
    "uniform sampler2D SamplerY;\n"
    "uniform sampler2D SamplerU;\n"
    "uniform sampler2D SamplerV;\n"
    "uniform mat3 colorConversionMatrix;\n"
    "uniform vec3 colorOffset;\n"
    "varying vec2 v_TexCoordinate;\n"
    "void main() {\n"
    "    if (!isYuv420) {\n"
    "        gl_FragColor = texture2D(u_Texture, v_TexCoordinate);\n"
    "        return;\n"
    "    }\n"
    "    vec3 yuv = vec3(texture2D(SamplerY, v_TexCoordinate).r, texture2D(SamplerU, v_TexCoordinate).r,\n"
    "                    texture2D(SamplerV, v_TexCoordinate).r);\n"
    "    gl_FragColor = vec4(colorConversionMatrix * (yuv - colorOffset), 1.0);\n"
    "}\n";

// Rounds to four decimals, for example 1/180 to 0.0056. Neighbouring cells compute a shared edge
// from the same fraction, so they get identical values and leave no seam.
float round4(double v) { return static_cast<float>(std::round(v * 10000.0) / 10000.0); }

// Appends one vertex as x, y, z, u, v. The picture's centre (0.5, 0.5) lands at (0, 0, -1),
// straight ahead; u = 0.75 lands at x = 1, on the right, and v = 0 is the top pole.
void appendCorner(std::vector<float>* out, float u, float v)
{
    const double pi = 3.14159265358979323846;
    const double lon = (u - 0.5) * 2.0 * pi;
    const double lat = (0.5 - v) * pi;
    out->push_back(static_cast<float>(std::cos(lat) * std::sin(lon)));
    out->push_back(static_cast<float>(std::sin(lat)));
    out->push_back(static_cast<float>(-std::cos(lat) * std::cos(lon)));
    out->push_back(u);
    out->push_back(v);
}

// 2-degree cells, 180 columns by 90 rows; the pole rows have one triangle a
// cell. Counter-clockwise seen from outside.
std::vector<float> buildSphere()
{
    const int cols = 180, rows = 90;
    std::vector<float> out;
    // The size is exact: (88 * 2 + 2) * 180 = 32040 triangles, which is 96120 vertices or 480600
    // floats.
    out.reserve(static_cast<size_t>(((rows - 2) * 2 + 2) * cols) * 3 * 5);
    for (int i = 0; i < rows; ++i) {
        const float v0 = round4(static_cast<double>(i) / rows), v1 = round4(static_cast<double>(i + 1) / rows);
        for (int j = 0; j < cols; ++j) {
            const float u0 = round4(static_cast<double>(j) / cols), u1 = round4(static_cast<double>(j + 1) / cols);
            if (i != 0) {  // A B D; at the top pole A and B meet
                appendCorner(&out, u0, v0);
                appendCorner(&out, u1, v0);
                appendCorner(&out, u1, v1);
            }
            if (i != rows - 1) {  // A D C; at the bottom pole D and C meet
                appendCorner(&out, u0, v0);
                appendCorner(&out, u1, v1);
                appendCorner(&out, u0, v1);
            }
        }
    }
    return out;
}

// Stores the rows without padding, whatever the source stride. The caller must make sure that the
// stride is at least the width; larger strides are copied row by row, which also skips the
// unwanted half of a side-by-side picture.
void copyPlane(uint8_t* dst, int width, int rows, const uint8_t* src, int stride)
{
    if (stride == width) {
        std::memcpy(dst, src, static_cast<size_t>(width) * rows);
        return;
    }
    for (int r = 0; r < rows; ++r)
        std::memcpy(dst + static_cast<size_t>(r) * width, src + static_cast<size_t>(r) * stride, width);
}

}  // namespace

HtcQglRenderer::HtcQglRenderer() : vbo(QOpenGLBuffer::VertexBuffer)
{
    // Zeroed poses read as not valid, so no device matrix is taken before the runtime has filled
    // them.
    std::memset(devicePoses, 0, sizeof(devicePoses));
}

HtcQglRenderer::~HtcQglRenderer()
{
    {
        // The flag changes under the lock because the render thread tests it under the same lock
        // before it waits; otherwise the wake-up could fall between test and wait, and the join
        // would hang.
        boost::lock_guard<boost::mutex> lock(mutex);
        running = false;
    }
    wakeUp.notify_all();
    // Everything below is used by the render thread, so it may be released only after the join.
    if (thread && thread->joinable())
        thread->join();
    if (!stopped) {
        if (vrSystem) {
            vrSystem->disconnect(vrSystem->self);
            vrSystem = nullptr;
        }
        freePlanes();
        stopped = true;
    }
    started = false;
    // The surface goes last: the context that was current on it has been deleted by the render
    // thread.
    delete surface;
}

const std::vector<float>& HtcQglRenderer::sphereMeshVertices()
{
    // Built on first use and then shared; C++ guarantees that concurrent first calls build it
    // once.
    static const std::vector<float> table = buildSphere();
    return table;
}

// ---- GUI thread ----

bool HtcQglRenderer::start()
{
    if (started)
        return true;
    // On failure started stays false, so a later call can try to connect again.
    if (!initVR())
        return false;
    if (thread && thread->joinable())
        thread->join();
    // Qt creates offscreen surfaces on the GUI thread only; the context is
    // made on the render thread.
    if (!surface) {
        surfaceFormat.setVersion(2, 0);
        surface = new QOffscreenSurface();
        surface->setFormat(surfaceFormat);
        surface->create();
    }
    // Must be true before the thread exists, because run tests it on entry and would otherwise
    // leave at once.
    running = true;
    started = true;
    thread.reset(new boost::thread([this] { run(); }));
    return true;
}

// On success vrSystem holds a live connection, which the destructor closes. On either failure it
// is null and no connection is left open.
bool HtcQglRenderer::initVR()
{
    const KvVrRuntime* runtime = kvvr_runtime();
    const int error = runtime->connect(runtime->self);
    if (error != KVVR_OK) {
        Logger::errorf("Failed to init steamVR, error code %d!\n", error);
        vrSystem = nullptr;
        return false;
    }
    if (!runtime->hasCompositor(runtime->self)) {
        Logger::errorf("Failed to turn on VRCompositor");
        // Nothing will use this connection.
        runtime->disconnect(runtime->self);
        vrSystem = nullptr;
        return false;
    }
    vrSystem = runtime;
    return true;
}

void HtcQglRenderer::setSubmitting(bool on)
{
    {
        // This lock is released before passMutex is taken below. The render thread takes mutex
        // while holding passMutex, so nesting them the other way round here could deadlock.
        boost::lock_guard<boost::mutex> lock(mutex);
        submitting = on;
    }
    wakeUp.notify_all();
    if (!on) {
        // The render thread tests submitting again after taking passMutex. Once this lock has been
        // obtained, no further picture is submitted until output is turned on again.
        boost::lock_guard<boost::mutex> pass(passMutex);  // waits out a submission under way
    }
}

// ---- Frame thread ----

int HtcQglRenderer::updateFrame(const HeadsetFrame* frame)
{
    // Returns 0 once the picture is stored and -1 if it is refused; a refusal here or at the size
    // check leaves the stored picture as it was.
    if (!frame || !frame->data[0] || !frame->data[1] || !frame->data[2])
        return -1;
    // From here w and h describe the one picture that is kept, while the strides still describe
    // the whole frame. A 3840x3840 frame keeps its upper 3840x1920 half, and a 7680x1920 frame
    // keeps its left 3840x1920 half.
    int w = frame->width, h = frame->height;
    const int s0 = frame->linesize[0], s1 = frame->linesize[1], s2 = frame->linesize[2];
    // Stereo pairs: two pictures one above the other, or two 2:1 pictures side by side.
    if (std::fabs(static_cast<float>(h) - static_cast<float>(w)) <= 10.0f)
        h = w / 2;
    else if (std::fabs(4.0f * static_cast<float>(h) - static_cast<float>(w)) <= 10.0f)
        w = 2 * h;
    // Guards the copies below: the strides must cover the kept width, which also rejects negative
    // ones, and the kept picture may not reach beyond the frame. The 10-pixel tolerance above
    // could otherwise do that to tiny frames.
    if (w < 2 || h < 2 || s0 < w || s1 < w / 2 || s2 < w / 2 || w > frame->width || h > frame->height)
        return -1;
    {
        // uploadFrame reads these buffers under the same lock, so it cannot see a half-written
        // picture or a freed plane.
        boost::lock_guard<boost::mutex> lock(mutex);
        if (w != planes.width || h != planes.height) {
            freePlanes();
            planes.width = w;
            planes.height = h;
            planes.extra[0] = frame->extra[0];
            planes.extra[1] = frame->extra[1];
            // A 3840x1920 picture takes 7372800 bytes for luma and 1843200 for each chroma plane.
            // With odd sizes the halves round down, so a quarter of luma still holds them.
            const size_t luma = static_cast<size_t>(w) * h;
            planes.data[0] = static_cast<uint8_t*>(std::malloc(luma));
            planes.data[1] = static_cast<uint8_t*>(std::malloc(luma / 4));
            planes.data[2] = static_cast<uint8_t*>(std::malloc(luma / 4));
            planes.linesize[0] = w;
            planes.linesize[1] = w / 2;
            planes.linesize[2] = w / 2;
            if (!planes.data[0] || !planes.data[1] || !planes.data[2]) {
                // Also zeroes the stored size, so the next frame allocates again instead of
                // writing to null planes.
                freePlanes();
                return -1;
            }
        }
        // Set for each frame, since the matrix or range can change while the size stays.
        planes.colour = frame->colour;
        copyPlane(planes.data[0], w, h, frame->data[0], s0);
        copyPlane(planes.data[1], w / 2, h / 2, frame->data[1], s1);
        copyPlane(planes.data[2], w / 2, h / 2, frame->data[2], s2);
        newFrame = true;
        hasFrame = true;
    }
    wakeUp.notify_all();
    return 0;
}

int HtcQglRenderer::updateImage(QImage img)
{
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        // A deep copy, so the caller may change or release its pixels while the render thread
        // uploads.
        image = img.copy();
        newFrame = true;
        hasFrame = true;
    }
    wakeUp.notify_all();
    return 0;
}

// The returned struct holds pointers to the renderer's own planes, not copies. The lock ends with
// the call, so the pixels can be overwritten by the next updateFrame and freed by one of another
// size.
HeadsetFrame HtcQglRenderer::storedFrame()
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return planes;
}

// The caller must hold mutex or, as in the destructor, have joined the render thread. The zero
// size makes the next updateFrame allocate new planes.
void HtcQglRenderer::freePlanes()
{
    for (int i = 0; i < 3; ++i) {
        std::free(planes.data[i]);
        planes.data[i] = nullptr;
        planes.linesize[i] = 0;
    }
    planes.width = planes.height = 0;
}

// ---- Render thread ----

void HtcQglRenderer::run()
{
    // The context is created and deleted on this thread because it can be current on one thread at
    // a time. If setup fails, the loop is skipped, but cleanupGL still removes what was made.
    const bool ready = initGL();
    if (!ready)
        Logger::errorf("HtcQglRenderer: no GL context for the headset");
    while (running && ready) {
        {
            // Nothing to show yet, or output turned off: wait, do not spin.
            boost::unique_lock<boost::mutex> lock(mutex);
            // The condition is tested again after each wake-up, because a notification can come
            // for another reason and a wait may end without one.
            while (running && !(hasFrame && submitting))
                wakeUp.wait(lock);
        }
        if (!running)
            break;
        if (!updatePoses()) {
            // Resting on the condition variable instead of sleeping lets the destructor's
            // notification end the pause early.
            boost::unique_lock<boost::mutex> lock(mutex);
            wakeUp.timed_wait(lock, boost::posix_time::milliseconds(kPoseRetryMs));
            continue;
        }
        boost::lock_guard<boost::mutex> pass(passMutex);
        // The pose wait runs without a lock, so output may have been turned off meanwhile; this
        // second test keeps the promise setSubmitting makes.
        if (!submitting || !running)
            continue;
        uploadFrame();
        renderStereo();
    }
    cleanupGL();
}

bool HtcQglRenderer::initGL()
{
    context = new QOpenGLContext();
    context->setFormat(surfaceFormat);
    // The surface was made in start with the same format, which a context needs to become current
    // on it.
    if (!surface || !surface->isValid() || !context->create() || !context->makeCurrent(surface))
        return false;

    // The runtime gives each eye's place relative to the head; the inverse is stored, as drawing
    // needs the way from head to eye.
    for (int eye = KVVR_EYE_RIGHT; eye >= KVVR_EYE_LEFT; --eye) {
        const QMatrix4x4 projection = convertMatrix44(vrSystem->projection(vrSystem->self, eye, kNear, kFar));
        const QMatrix4x4 eyePos = convertMatrix34(vrSystem->eyeToHead(vrSystem->self, eye)).inverted();
        (eye == KVVR_EYE_LEFT ? projectionLeft : projectionRight) = projection;
        (eye == KVVR_EYE_LEFT ? eyePosLeft : eyePosRight) = eyePos;
    }
    vrSystem->recommendedTargetSize(vrSystem->self, &renderWidth, &renderHeight);
    // A zero size could not hold a picture, and the upper bound keeps the target at a size that
    // fits an int when doubled for the two eyes side by side.
    if (renderWidth == 0 || renderHeight == 0 || renderWidth > 16384 || renderHeight > 16384) {
        Logger::errorf("HtcQglRenderer: render target %ux%u refused", renderWidth, renderHeight);
        return false;
    }

    // The context owns the table, so it goes with the context.
    gl = context->versionFunctions<QOpenGLFunctions_2_0>();
    if (!gl || !gl->initializeOpenGLFunctions()) {
        Logger::errorf("HtcQglRenderer: no OpenGL 2.0 functions");
        return false;
    }
    QOpenGLFramebufferObjectFormat eyeFormat;
    eyeFormat.setAttachment(QOpenGLFramebufferObject::Depth);
    eyeFormat.setInternalTextureFormat(GL_RGB);
    GLint maxSamples = 0;
    gl->glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // If the driver reports no multisampling this becomes 0, and the eye buffers are
    // single-sampled.
    eyeFormat.setSamples(std::min(kEyeSamples, static_cast<int>(maxSamples)));
    const QSize eyeSize(static_cast<int>(renderWidth), static_cast<int>(renderHeight));
    fboLeft = new QOpenGLFramebufferObject(eyeSize, eyeFormat);
    fboRight = new QOpenGLFramebufferObject(eyeSize, eyeFormat);
    QOpenGLFramebufferObjectFormat resolveFormat;
    resolveFormat.setInternalTextureFormat(GL_RGB);
    // Twice as wide as one eye, to hold both pictures side by side. It has no samples, since a
    // multisampled buffer must be resolved before its picture can be read as an ordinary texture.
    fboResolve = new QOpenGLFramebufferObject(QSize(2 * eyeSize.width(), eyeSize.height()), resolveFormat);

    gl->glEnable(GL_DEPTH_TEST);
    gl->glEnable(GL_TEXTURE_2D);
    buildShaders();
    vao = new QOpenGLVertexArrayObject();
    // The array object is optional: renderEye sets the attribute pointers at each draw, so it also
    // works where creation fails.
    if (vao->create())
        vao->bind();

    const std::vector<float>& mesh = sphereMeshVertices();
    // Five floats make a vertex, so the built-in sphere gives 480600 / 5 = 96120.
    vertexCount = static_cast<int>(mesh.size() / 5);
    vbo.create();
    vbo.setUsagePattern(QOpenGLBuffer::StaticDraw);
    vbo.bind();
    vbo.allocate(mesh.data(), static_cast<int>(mesh.size() * sizeof(float)));

    program->bind();
    positionLocation = program->attributeLocation("a_Position");
    texCoordLocation = program->attributeLocation("a_TexCoordinate");
    samplerLocations[0] = program->uniformLocation("SamplerY");
    samplerLocations[1] = program->uniformLocation("SamplerU");
    samplerLocations[2] = program->uniformLocation("SamplerV");
    colorConversionLocation = program->uniformLocation("colorConversionMatrix");
    colorOffsetLocation = program->uniformLocation("colorOffset");
    transformLocation = program->uniformLocation("transform");
    isYuvLocation = program->uniformLocation("isYuv420");
    return true;
}

bool HtcQglRenderer::buildShaders()
{
    program = new QOpenGLShaderProgram();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader)) {
        qCritical("%s", qPrintable(program->log()));
        return false;
    }
    if (!program->link()) {
        qCritical("Could not link shader program: %s", qPrintable(program->log()));
        return false;
    }
    return true;
}

// Run as the render thread's last step. GL objects can be deleted only while their context is
// current; if it never became current, none were created. The function table belongs to the
// context, so its pointer is dropped before the context is deleted.
void HtcQglRenderer::cleanupGL()
{
    if (context && QOpenGLContext::currentContext() == context) {
        if (vbo.isCreated())
            vbo.destroy();
        if (vao) {
            vao->destroy();
            delete vao;
            vao = nullptr;
        }
        if (gl && (textures[0] || textures[1] || textures[2]))
            gl->glDeleteTextures(3, textures);
        delete fboLeft;
        delete fboRight;
        delete fboResolve;
        fboLeft = fboRight = fboResolve = nullptr;
        delete program;
        program = nullptr;
        context->doneCurrent();
    }
    gl = nullptr;
    delete context;
    context = nullptr;
}

bool HtcQglRenderer::updatePoses()
{
    if (vrSystem->waitGetPoses(vrSystem->self, devicePoses, KVVR_MAX_DEVICES) != 0)
        return false;
    // A device whose pose is not valid keeps its last matrix, so a short loss of tracking freezes
    // the view instead of making it jump.
    for (int i = 0; i < KVVR_MAX_DEVICES; ++i)
        if (devicePoses[i].poseIsValid)
            deviceMatrices[i] = convertMatrix34(devicePoses[i].deviceToAbsoluteTracking);
    // Device 0 is the headset. Its pose leads from head to room; the inverse turns the room into
    // head coordinates.
    if (devicePoses[0].poseIsValid)
        hmdPose = deviceMatrices[0].inverted();
    return true;
}

void HtcQglRenderer::uploadFrame()
{
    boost::lock_guard<boost::mutex> lock(mutex);
    // Without a new picture the textures stay as they are, and the old picture is drawn again with
    // the latest pose.
    if (!newFrame)
        return;
    // Stored planes take precedence over a stored image. The lock is held throughout the upload,
    // so a supplier waits until GL has read the pixels.
    if (planes.data[0])
        uploadYuvTextures(&planes);
    else if (!image.isNull())
        uploadRgbaTexture(image);
    newFrame = false;
}

void HtcQglRenderer::uploadImage()
{
    boost::lock_guard<boost::mutex> lock(mutex);
    if (!newFrame)
        return;
    uploadRgbaTexture(image);
    newFrame = false;
}

// The format must contain one %d for the error code. glGetError also clears the flag it returns,
// so a later check does not report that one again.
void HtcQglRenderer::logGlError(const char* format)
{
    const GLenum error = gl->glGetError();
    if (error != GL_NO_ERROR)
        Logger::errorf(format, static_cast<int>(error));
}

void HtcQglRenderer::setLinearClampToEdge()
{
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void HtcQglRenderer::uploadYuvTextures(const HeadsetFrame* frame)
{
    if (!frame || !frame->data[0])
        return;
    // The stored rows have no padding, but GL assumes rows aligned to 4 bytes by default; a chroma
    // plane 959 bytes wide would come out slanted.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // textures[1] tells the two layouts apart: it is nonzero once the three plane textures exist,
    // while a lone textures[0] holds an RGBA picture.
    if (textures[1] == 0 && textures[0] != 0) {  // made by the RGBA path
        gl->glDeleteTextures(1, &textures[0]);
        textures[0] = 0;
    }
    if (textures[1] == 0) {
        gl->glGenTextures(3, textures);
        logGlError("texture id error %d \r\n");
        // New textures have no storage yet; zero sizes send the first upload of each plane through
        // glTexImage2D.
        for (int i = 0; i < 3; ++i)
            planeWidths[i] = planeHeights[i] = 0;
    }
    // updateFrame stores planes whose line size equals their width, so it can serve as the texture
    // width here and below.
    textureWidth = frame->linesize[0];
    textureHeight = frame->height;
    uploadedColour = frame->colour;
    for (int i = 0; i < 3; ++i) {
        const int w = frame->linesize[i], h = i == 0 ? frame->height : frame->height / 2;
        gl->glBindTexture(GL_TEXTURE_2D, textures[i]);
        logGlError("GL Error: glBindTexture %d\r\n");
        // Storage is made again only when the picture's size changes.
        if (w != planeWidths[i] || h != planeHeights[i]) {
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, w, h, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, frame->data[i]);
            logGlError("GL Error: glTexImage2D %d\r\n");
            setLinearClampToEdge();
            planeWidths[i] = w;
            planeHeights[i] = h;
        } else {
            gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_LUMINANCE, GL_UNSIGNED_BYTE, frame->data[i]);
            logGlError("GL Error: glTexSubImage2D %d\r\n");
        }
    }
}

void HtcQglRenderer::uploadRgbaTexture(const QImage& img)
{
    if (img.isNull())
        return;
    // Other formats are converted so that the bytes match the GL_BGRA upload below.
    const QImage rgba = img.format() == QImage::Format_ARGB32 ? img : img.convertToFormat(QImage::Format_ARGB32);
    textureWidth = rgba.width();
    textureHeight = rgba.height();
    gl->glEnable(GL_TEXTURE_2D);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (textures[0] == 0)
        gl->glGenTextures(1, &textures[0]);
    gl->glBindTexture(GL_TEXTURE_2D, textures[0]);
    planeWidths[0] = planeHeights[0] = 0;  // its storage is RGBA now
    // ARGB32 is B, G, R, A in memory on this little-endian platform.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rgba.width(), rgba.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 rgba.constBits());
    logGlError("GL Error: glTexImage2D %d\r\n");
    setLinearClampToEdge();
    // This switch concerns the fixed pipeline; shaders sample the texture regardless.
    gl->glDisable(GL_TEXTURE_2D);
}

void HtcQglRenderer::renderStereo()
{
    gl->glClearColor(0.1f, 0.1f, 0.18f, 1.0f);
    // Both eye buffers have this size, so one viewport serves both passes.
    gl->glViewport(0, 0, static_cast<GLsizei>(renderWidth), static_cast<GLsizei>(renderHeight));
    const QRect eyeRect(0, 0, static_cast<int>(renderWidth), static_cast<int>(renderHeight));
    QOpenGLFramebufferObject* eyes[2] = {fboLeft, fboRight};
    for (int eye = 0; eye < 2; ++eye) {
        gl->glEnable(GL_MULTISAMPLE);
        eyes[eye]->bind();
        renderEye(eye);
        eyes[eye]->release();
        // Resolves the samples and places the right eye one eye width further along: with eyes
        // 1500 wide, the left covers columns 0 to 1499 and the right 1500 to 2999. Source and
        // target sizes must match, because a multisample resolve cannot scale.
        QOpenGLFramebufferObject::blitFramebuffer(fboResolve, eyeRect.translated(eye * eyeRect.width(), 0),
                                                  eyes[eye], eyeRect, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Everything drawn before the compositor reads the texture.
    gl->glFinish();
    // The halves in texture coordinates, matching where the two blits put the eyes.
    const KvVrBounds left = {0.0f, 0.0f, 0.5f, 1.0f};
    const KvVrBounds right = {0.5f, 0.0f, 1.0f, 1.0f};
    const uint32_t texture = fboResolve->texture();
    vrSystem->submit(vrSystem->self, KVVR_EYE_LEFT, texture, &left);
    vrSystem->submit(vrSystem->self, KVVR_EYE_RIGHT, texture, &right);
}

void HtcQglRenderer::renderEye(int eye)
{
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl->glEnable(GL_DEPTH_TEST);
    if (vao && vao->isCreated())
        vao->bind();
    program->bind();
    vbo.bind();
    // A vertex is 20 bytes: three position floats, then at byte 12 two texture coordinates. This
    // must match the order in which appendCorner writes.
    program->setAttributeBuffer(positionLocation, GL_FLOAT, 0, 3, 20);
    program->setAttributeBuffer(texCoordLocation, GL_FLOAT, 12, 2, 20);
    program->enableAttributeArray(positionLocation);
    program->enableAttributeArray(texCoordLocation);

    isYuv = textures[1] != 0 ? 1 : 0;  // the planes exist once a frame was uploaded
    if (isYuv) {
        for (int i = 0; i < 3; ++i) {
            gl->glActiveTexture(GL_TEXTURE0 + i);
            gl->glBindTexture(GL_TEXTURE_2D, textures[i]);
            program->setUniformValue(samplerLocations[i], i);
        }
        logGlError("GL Error: HtcQglRenderer::renderEye %d\r\n");
    } else {
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, textures[0]);
        program->setUniformValue(samplerLocations[0], 0);
    }
    // The matrix is worked out again only when the colour description changes; matrixReady forces
    // it for the first draw, when there is nothing to compare with.
    if (!matrixReady || uploadedColour.matrix != matrixColour.matrix ||
        uploadedColour.full_range != matrixColour.full_range) {
        float rows[9];
        kv_colour_to_rgb(uploadedColour, rows, colourOffset);
        // The rows are transposed because GL reads the array column by column: rows[1], first row
        // and second column, goes to colourMatrix[3].
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                colourMatrix[column * 3 + row] = rows[row * 3 + column];
        matrixColour = uploadedColour;
        matrixReady = true;
    }
    gl->glUniformMatrix3fv(colorConversionLocation, 1, GL_FALSE, colourMatrix);
    gl->glUniform3fv(colorOffsetLocation, 1, colourOffset);
    program->setUniformValue(isYuvLocation, isYuv);
    program->setUniformValue(transformLocation, eyeTransform(eye));
    gl->glDrawArrays(GL_TRIANGLES, 0, vertexCount);
    logGlError("GL Error: HtcQglRenderer::renderEye glDrawArrays %d\r\n");
    // The upload functions bind textures without choosing a unit, so unit 0 is left active for
    // them.
    gl->glActiveTexture(GL_TEXTURE0);
}

QMatrix4x4 HtcQglRenderer::eyeTransform(int eye) const
{
    QMatrix4x4 scale;
    scale.scale(1000.0f);
    if (eye == KVVR_EYE_LEFT)
        return projectionLeft * eyePosLeft * hmdPose * scale;
    return projectionRight * eyePosRight * hmdPose * scale;
}

// The runtime's matrix lacks the last row; 0, 0, 0, 1 completes it so that it can be inverted and
// multiplied. Qt's constructor takes values row by row, as they are stored here.
QMatrix4x4 HtcQglRenderer::convertMatrix34(const KvVrMatrix34& m)
{
    return QMatrix4x4(m.m[0][0], m.m[0][1], m.m[0][2], m.m[0][3], m.m[1][0], m.m[1][1], m.m[1][2], m.m[1][3],
                      m.m[2][0], m.m[2][1], m.m[2][2], m.m[2][3], 0.0f, 0.0f, 0.0f, 1.0f);
}

QMatrix4x4 HtcQglRenderer::convertMatrix44(const KvVrMatrix44& m)
{
    return QMatrix4x4(m.m[0][0], m.m[0][1], m.m[0][2], m.m[0][3], m.m[1][0], m.m[1][1], m.m[1][2], m.m[1][3],
                      m.m[2][0], m.m[2][1], m.m[2][2], m.m[2][3], m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]);
}

// ---- OBJ ----

std::vector<float> HtcQglRenderer::loadObjMesh(const QString& path)
{
    // Expands faces into the same five-float vertices as the built-in sphere, so no index buffer
    // is needed. An empty result means that the file could not be opened, held no faces or had a
    // bad index.
    std::vector<float> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    std::vector<float> positions, texcoords;
    QTextStream in(&file);
    while (!in.atEnd()) {
        // Splitting an empty line still yields one empty part, so reading parts[0] below is valid.
        const QStringList parts = in.readLine().split(' ');
        const QString& tag = parts[0];
        if (tag == "v" && parts.size() >= 4) {
            for (int i = 1; i <= 3; ++i)
                positions.push_back(parts[i].toFloat());
        } else if (tag == "vt" && parts.size() >= 3) {
            texcoords.push_back(parts[1].toFloat());
            texcoords.push_back(parts[2].toFloat());
        } else if (tag == "f" && parts.size() >= 4) {
            static const int kQuad[6] = {0, 1, 2, 0, 2, 3};
            static const int kTriangle[3] = {0, 1, 2};
            // Five parts are the tag and four corners; such a face becomes the triangles 0 1 2 and
            // 0 2 3, which share a diagonal.
            const bool quad = parts.size() == 5;
            const int* corners = quad ? kQuad : kTriangle;
            for (int c = 0; c < (quad ? 6 : 3); ++c) {
                // A corner reads position/texture, and a third number, the normal, is ignored. A
                // corner without a slash leaves both flags false and so fails the file.
                const QStringList entry = parts[1 + corners[c]].split('/');
                bool okA = false, okB = false;
                const long a = entry.size() >= 2 ? entry[0].toLong(&okA) : 0;
                const long b = entry.size() >= 2 ? entry[1].toLong(&okB) : 0;
                // Indexes are 1-based into the lists read so far; anything else fails the file.
                if (!okA || !okB || a < 1 || b < 1 || static_cast<size_t>(a) * 3 > positions.size() ||
                    static_cast<size_t>(b) * 2 > texcoords.size())
                    return std::vector<float>();
                // Position 2 copies floats 3 to 5 and texture coordinate 2 copies floats 2 and 3,
                // giving one complete vertex.
                out.insert(out.end(), positions.begin() + (a - 1) * 3, positions.begin() + a * 3);
                out.insert(out.end(), texcoords.begin() + (b - 1) * 2, texcoords.begin() + b * 2);
            }
        }
    }
    return out;
}
