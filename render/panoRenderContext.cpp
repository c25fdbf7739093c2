// Render context: set-up of converter and render objects, the per-frame draw.
#include "render/panoRenderContext.h"

#include "render/canvasRender.h"
#include "render/inputSampling.h"
#include "lens/lensModels.h"
#include "render/renderPixelFormats.h"

#include <GL/glew.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Connects a converter, which takes in the input planes, with two render objects that draw.
// Without offscreen output the source render draws straight to the host's framebuffer; with it,
// the source render first fills a panorama texture, which the output render then shows through the
// camera. Set-up decides between the two and makes one render active, and nearly all camera calls
// go to that one. Until a set-up succeeds no render is active, so those calls do nothing. Set-up,
// drawing and release issue GL calls and need a current GL context.
const uint32_t kNoTexture = static_cast<uint32_t>(-1);

void fillConverterSetup(renderCompatibilitySetup* out, const panoRenderSetupParam* setup,
                        const panoRenderViewParam* view)
{
    // Fields not copied below stay zero.
    memset(out, 0, sizeof(*out));
    out->returnFramebuffer = view->returnFramebuffer;
    memcpy(out->inputs, setup->inputs, sizeof(out->inputs));
    memcpy(out->textureRects, setup->textureRects, sizeof(out->textureRects));
    memcpy(out->externalTextures, setup->externalTextures, sizeof(out->externalTextures));
    memcpy(out->textureWidths, setup->textureWidths, sizeof(out->textureWidths));
    memcpy(out->textureHeights, setup->textureHeights, sizeof(out->textureHeights));
    out->converterTag = setup->converterTag;
    out->flipInput = setup->flipInput;
    out->swapRedBlue = setup->swapRedBlue;
    out->separateInputs = setup->separateInputs;
    out->colour = setup->colour;
    // A cube is converted as six pictures. Otherwise the lens sets the count, with 1 for an
    // unknown device model: a lens with two converter inputs gives a count of 2 and a shared
    // texture.
    if (setup->sourceLayout == PANO_SOURCE_LAYOUT_CUBE) {
        out->convertCount = 6;
        out->sharedTexture = 1;
    } else {
        const lensModel* lens = lensModel_find(setup->deviceModel);
        out->convertCount = lens ? lens->converterInputs : 1;
        out->sharedTexture = out->convertCount > 1 ? 1 : 0;
    }
}

// Whether the source model can sample the input's planes itself: one
// picture of a format it knows, not cut into several converted pictures.
bool samplesDirectly(const renderCompatibilitySetup* converterSetup)
{
    // The count and the shared flag rule out cubes and lenses with several inputs; only the first
    // input's format is asked.
    return converterSetup->convertCount == 1 && !converterSetup->sharedTexture && !converterSetup->separateInputs &&
           inputSampling_directFormat(converterSetup->inputs[0].pixelFormat);
}

bool isYuvInput(int f)
{
    return kvpixel::find(f).fragment == kvpixel::Fragment::kYuv;
}

void fillSource(panoRenderSource* out, const panoRenderSetupParam* setup)
{
    memset(out, 0, sizeof(*out));
    out->deviceModel = setup->deviceModel;
    out->sourceLayout = setup->sourceLayout;
    // The size of the first input stands for the whole source.
    out->textureWidth = setup->textureWidths[0];
    out->textureHeight = setup->textureHeights[0];
    // Bounded: the text comes from media files and may lack its NUL.
    size_t n = 0;
    // The bound is tested before the character is read, and one byte is kept free for the
    // terminator.
    while (n < PANO_RENDER_CALIBRATION_SIZE - 1 && setup->calibration[n] != '\0')
        ++n;
    memcpy(out->calibration, setup->calibration, n);
    out->calibration[n] = '\0';
    out->reserved0 = setup->reserved0;
    out->roll = setup->initialRoll;
    out->reserved1 = setup->reserved1;
    out->reserved2 = setup->reserved2;
    out->lensFlip = setup->lensFlip;
    out->lensFlipAxis = setup->lensFlipAxis;
    out->offscreenOutput = 0;
    const int turn = setup->inputRotation;
    // Other angles count as no turn: 45 and 360 both become 0.
    out->rotation = (turn == 90 || turn == 180 || turn == 270) ? turn : 0;
}

// The source model names the converter's textures; the converter owns and
// deletes them, so the model forgets them first.
void forgetInputTextures(panoRenderContext* ctx)
{
    // Has to run before the converter is freed and before the source model is freed or replaced.
    // The checks cover a context whose creation stopped halfway and one not yet set up.
    if (ctx->sourceRender && ctx->sourceRender->model)
        memset(ctx->sourceRender->model->textures, 0, sizeof(ctx->sourceRender->model->textures));
}

// Binds what the source model samples: the input's planes, or the converted
// texture on unit 0 (nothing before a set-up).
void bindSource(panoRenderContext* ctx)
{
    if (ctx->directInput) {
        renderCompatibility_bindPlanes(ctx->converter, 0);
        return;
    }
    // Without a set-up the active unit is still switched, but its binding is left alone.
    glActiveTexture(GL_TEXTURE0);
    if (ctx->inputTexture != kNoTexture)
        glBindTexture(GL_TEXTURE_2D, ctx->inputTexture);
}

}  // namespace

extern "C" {

panoRenderContext* panoRenderContext_create(void)
{
    panoRenderContext* ctx = static_cast<panoRenderContext*>(calloc(1, sizeof(panoRenderContext)));
    if (!ctx)
        return NULL;
    // The zero from calloc would pass for a texture name in bindSource, so the marker is set
    // explicitly.
    ctx->inputTexture = kNoTexture;
    ctx->sourceRender = panoRender_create(2);
    ctx->outputRender = panoRender_create(2);
    // Either render may be missing here; the free function copes with a half-built context.
    if (!ctx->sourceRender || !ctx->outputRender) {
        panoRenderContext_free(ctx);
        return NULL;
    }
    return ctx;
}

void panoRenderContext_free(panoRenderContext* ctx)
{
    if (!ctx)
        return;
    // The order matters: the model drops the texture names, the converter deletes the textures,
    // and only then do the renders go. activeRender merely points at one of the two and is not
    // freed itself.
    forgetInputTextures(ctx);
    renderCompatibility_free(ctx->converter);
    panoRender_free(ctx->sourceRender);
    panoRender_free(ctx->outputRender);
    canvasRender_free(ctx->canvas);
    if (ctx->outputTexture != 0)
        glDeleteTextures(1, &ctx->outputTexture);
    free(ctx);
}

bool panoRenderContext_setup(panoRenderContext* ctx, const panoRenderSetupParam* setup, panoRenderViewParam* view)
{
    if (!ctx || !setup || !view)
        return false;
    // Restarts the fade-in with each set-up.
    ctx->fadeCounter = 0;
    // Set again only by the last step, so after any failure below the context draws nothing and
    // the forwarding calls do nothing.
    ctx->activeRender = NULL;
    if (!ctx->sourceRender || !ctx->outputRender)
        return false;

    // The old converter is about to delete these textures, while the source model still lists
    // them.
    forgetInputTextures(ctx);
    renderCompatibility_free(ctx->converter);
    ctx->converter = renderCompatibility_create(setup->rendererKind);
    if (!ctx->converter)
        return false;
    ctx->offscreenOutput = setup->offscreenOutput ? 1 : 0;

    renderCompatibilitySetup converterSetup;
    fillConverterSetup(&converterSetup, setup, view);
    // Decided before the sizes are reduced to 1 x 1. The source description reads its size from
    // the caller's parameters, so it keeps the real one.
    ctx->directInput = samplesDirectly(&converterSetup) ? 1 : 0;
    if (ctx->directInput) {
        // Nothing is converted: the converted texture only keeps the
        // framebuffer complete.
        converterSetup.textureWidths[0] = 1;
        converterSetup.textureHeights[0] = 1;
    }

    panoRenderSource source;
    fillSource(&source, setup);
    ctx->noFade = setup->noFade ? 1 : 0;

    renderCompatibilityResult result;
    // The converter must be ready before the code below reads its framebuffer, textures and scale.
    if (!renderCompatibility_setup(ctx->converter, &converterSetup, &result))
        return false;
    ctx->inputTexture = result.textures[0];
    ctx->converterFramebuffer = result.framebuffer;
    ctx->converterResult = result;
    // The host's framebuffer until it names another: the conversion and the
    // offscreen pass hand back to the same one.
    ctx->targetFramebuffer = result.returnFramebuffer;
    if (ctx->directInput) {
        // Must come before the check of chromaPair, which shows whether the pair was made.
        renderCompatibility_pairChroma(ctx->converter);
        source.sampling.direct = 1;
        // Planes the converter refused (line sizes) are never read, nor YUV
        // planes whose chroma pair could not be made.
        const renderCompatibilityInputTexture* planes = &ctx->converter->inputTextures[0];
        const bool yuv = isYuvInput(setup->inputs[0].pixelFormat);
        source.sampling.pixelFormat =
            planes->planeCount > 0 && (!yuv || planes->chromaPair != 0) ? setup->inputs[0].pixelFormat : -1;
        source.sampling.flip = setup->flipInput ? 1 : 0;
        source.sampling.swapRedBlue = setup->swapRedBlue ? 1 : 0;
        source.sampling.scaleX = ctx->converter->xforms[0][0];
        source.sampling.colour = setup->colour;
    }
    // Makes the first draw run the output pass even when it brings no new frame.
    ctx->outputStale = 1;

    if (ctx->offscreenOutput) {
        // The texture name is kept over repeated set-ups; its storage is specified anew each time
        // and has no defined content until the output pass has drawn.
        if (ctx->outputTexture == 0)
            glGenTextures(1, &ctx->outputTexture);
        glBindTexture(GL_TEXTURE_2D, ctx->outputTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, PANO_OUTPUT_WIDTH, PANO_OUTPUT_HEIGHT, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     NULL);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

        // The output is always an equirectangular picture of the texture's size.
        panoRenderSource output = source;
        output.deviceModel = MODEL_DEVICE_SPHERE;
        output.sourceLayout = PANO_SOURCE_LAYOUT_SPHERE;
        output.textureWidth = PANO_OUTPUT_WIDTH;
        output.textureHeight = PANO_OUTPUT_HEIGHT;
        output.offscreenOutput = 1;
        // The source pass has already turned the picture, so a second turn here would be wrong.
        output.rotation = 0;
        memset(&output.sampling, 0, sizeof(output.sampling));  // the output texture
        // Must precede the mode change below: the output render takes the caller's view mode,
        // while the source render is set up with the flat one.
        if (!panoRender_setup(ctx->outputRender, &output, view))
            return false;
        // The equirectangular model writes the alpha it is given.
        panoRender_setOpaque(ctx->outputRender, true);
        // Changes the caller's own struct, which still holds this mode after the call.
        view->viewMode = VIEW_MODE_ORIGINAL_ZOOM;
        // Affects the source pass only. The output description was copied earlier and keeps the
        // initial roll.
        source.roll = -180.0f;
    }

    if (!panoRender_setup(ctx->sourceRender, &source, view))
        return false;
    // A YUV input lets the source pass skip blending at full alpha.
    panoRender_setOpaque(ctx->sourceRender, isYuvInput(setup->inputs[0].pixelFormat));
    // The offscreen pass draws into a framebuffer with just a colour texture attached by this
    // code.
    panoRender_setColourOnlyTarget(ctx->sourceRender, ctx->offscreenOutput != 0);
    // The cube model binds the converter's face textures itself.
    panoRenderModel* model = ctx->sourceRender->model;
    // Done after the set-up because that call replaces the model; the model has room for six
    // names.
    for (int i = 0; i < result.textureCount && i < 6; ++i)
        model->textures[i] = result.textures[i];

    // A canvas pointer obtained before this set-up is no longer valid. Failing to create the new
    // one does not fail the set-up.
    canvasRender_free(ctx->canvas);
    ctx->canvas = canvasRender_create(0);
    if (ctx->canvas)
        canvasRender_setup(ctx->canvas);
    // Reached only when all required steps succeeded, which makes a non-NULL activeRender the sign
    // of a usable context.
    ctx->activeRender = ctx->offscreenOutput ? ctx->outputRender : ctx->sourceRender;
    return true;
}

void panoRenderContext_draw(panoRenderContext* ctx, const panoRenderPlaneTable* planes, bool newFrame)
{
    if (!ctx)
        return;
    // After a failed set-up nothing is drawn, so nothing is uploaded either.
    if (planes && newFrame && ctx->converter && ctx->activeRender) {
        // Direct input needs only the upload, since the model samples the planes. Otherwise the
        // converter draws them into its texture. Without a new frame the last picture is shown
        // again with the current camera.
        if (ctx->directInput)
            renderCompatibility_upload(ctx->converter, planes);
        else
            renderCompatibility_draw(ctx->converter, planes);
        ctx->outputStale = 1;
    }

    // The output pass depends only on the frame; it runs again for a new one,
    // or every time when the host draws its overlays into the panorama.
    if (ctx->offscreenOutput && ctx->activeRender && (ctx->outputStale || ctx->beforeDraw)) {
        // Borrows the converter's framebuffer for the output texture instead of keeping a second
        // one.
        glBindFramebuffer(GL_FRAMEBUFFER, ctx->converterResult.framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, ctx->outputTexture, 0);
        bindSource(ctx);
        panoRender_setViewport(ctx->sourceRender, PANO_OUTPUT_WIDTH, PANO_OUTPUT_HEIGHT);
        // Drawn at full alpha; the fade is applied once, in the final pass.
        panoRender_draw(ctx->sourceRender, 1.0f);
        // Called while the output texture is still attached, so overlays become part of the
        // panorama and move with the camera.
        if (ctx->beforeDraw)
            ctx->beforeDraw(ctx->callbackUser);
        // Gives the framebuffer its own texture back; otherwise the next conversion would draw
        // into the panorama.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, ctx->inputTexture, 0);
        // The host's framebuffer may have changed since set-up (resizes).
        glBindFramebuffer(GL_FRAMEBUFFER, ctx->targetFramebuffer);
        ctx->outputStale = 0;
    }

    float alpha = 1.0f;
    // Fades in from 0.4 by 0.01 per draw: counter 0 gives 0.4, 30 gives 0.7 and from 60 on it is
    // 1. With noFade the counter stands still and alpha is 1.
    if (ctx->fadeCounter >= 0 && !ctx->noFade) {
        alpha = static_cast<float>(ctx->fadeCounter) / 100.0f + 0.4f;
        if (alpha > 1.0f)
            alpha = 1.0f;
        ctx->fadeCounter += 1;
    }

    if (ctx->offscreenOutput) {
        // The final pass reads the finished panorama from unit 0, whatever the source pass left
        // bound.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, ctx->outputTexture);
    } else {
        bindSource(ctx);
    }

    // Passed again on each draw because a set-up brings a new model, and a size given before the
    // set-up reached only the context.
    panoRender_setViewport(ctx->activeRender, ctx->viewportWidth, ctx->viewportHeight);
    panoRender_draw(ctx->activeRender, alpha);

    // The hundredth draw ends the fade; -1 keeps the counter from running again until the next
    // set-up.
    if (ctx->fadeCounter == 100)
        ctx->fadeCounter = -1;
    // Runs at the end of each draw call, even if no render is active.
    if (ctx->afterDraw)
        ctx->afterDraw(ctx->callbackUser);
}

bool panoRenderContext_isAnimating(const panoRenderContext* ctx)
{
    if (!ctx || !ctx->activeRender)
        return false;
    // Stays true until the counter reaches 100, although full alpha comes at about 60. Only the
    // active render is asked about movement.
    const bool fading = ctx->fadeCounter >= 0 && !ctx->noFade;
    return fading || panoRender_isMoving(ctx->activeRender);
}

void panoRenderContext_setViewport(panoRenderContext* ctx, int width, int height)
{
    if (!ctx)
        return;
    // Kept in the context as well, so a size set before the first set-up is not lost.
    ctx->viewportWidth = width;
    ctx->viewportHeight = height;
    panoRender_setViewport(ctx->activeRender, width, height);
}

void panoRenderContext_setFramebuffer(panoRenderContext* ctx, uint32_t framebuffer)
{
    if (!ctx)
        return;
    // Both places need the new name: the offscreen pass binds this one when it ends, and the
    // converter returns to its own copy. The next set-up replaces it with the one from the
    // converter's result.
    ctx->targetFramebuffer = framebuffer;
    renderCompatibility_setFramebuffer(ctx->converter, framebuffer);
}

void panoRenderContext_setWeightMap(panoRenderContext* ctx, const uint8_t* pixels, int width, int height, int index)
{
    if (!ctx)
        return;
    // Goes to the source render even when the output render is active, since that one draws the
    // input pictures.
    panoRender_setWeightMap(ctx->sourceRender, pixels, width, height, index);
    // Redraws the panorama with the new weights without waiting for a frame.
    ctx->outputStale = 1;
}

void panoRenderContext_switchViewMode(panoRenderContext* ctx, int mode, float seconds, int easing)
{
    // With offscreen output this changes how the panorama is shown; the source pass keeps its flat
    // mode.
    if (ctx && ctx->activeRender)
        panoRender_switchViewMode(ctx->activeRender, mode, seconds, easing);
}

void panoRenderContext_setViewMode(panoRenderContext* ctx, int mode)
{
    if (ctx && ctx->activeRender)
        panoRender_setViewMode(ctx->activeRender, mode);
}

void panoRenderContext_animateFov(panoRenderContext* ctx, float delta, float seconds, int unused)
{
    (void)unused;
    if (ctx && ctx->activeRender)
        panoRender_animateFov(ctx->activeRender, delta, seconds);
}

void panoRenderContext_setView(panoRenderContext* ctx, float fov, float yawDeg, float pitchDeg, float nearPlane,
                               float eyeZ)
{
    // Has no effect before a successful set-up, and a later set-up overwrites fov, yaw and pitch
    // from its own view parameters.
    if (ctx && ctx->activeRender)
        panoRender_setView(ctx->activeRender, fov, yawDeg, pitchDeg, nearPlane, eyeZ);
}

void panoRenderContext_getView(panoRenderContext* ctx, float* fov, float* yawDeg, float* pitchDeg)
{
    // Without an active render the outputs are left untouched, so callers should initialise them.
    if (ctx && ctx->activeRender)
        panoRender_getView(ctx->activeRender, fov, yawDeg, pitchDeg);
}

void panoRenderContext_setRoll(panoRenderContext* ctx, float degrees)
{
    // With offscreen output this rolls the finished panorama and leaves the source pass at its
    // fixed -180 degrees.
    if (ctx && ctx->activeRender)
        panoRender_setRoll(ctx->activeRender, degrees);
}

void panoRenderContext_setFreeView(panoRenderContext* ctx, bool freeView)
{
    if (ctx && ctx->activeRender)
        panoRender_setFreeView(ctx->activeRender, freeView);
}

void panoRenderContext_setFovUnlimited(panoRenderContext* ctx, bool unlimited)
{
    // The setting sits in the model and has to be made again after a set-up.
    if (ctx && ctx->activeRender)
        panoRender_setFovUnlimited(ctx->activeRender, unlimited);
}

void panoRenderContext_setAutoRotation(panoRenderContext* ctx, bool enable, float stepDegrees)
{
    // Only the render the viewer sees rotates. Rotating the source pass too would shift the
    // panorama itself.
    if (ctx && ctx->activeRender)
        panoRender_setAutoRotation(ctx->activeRender, enable, stepDegrees);
}

void panoRenderContext_setAutoRotationDelay(panoRenderContext* ctx, float seconds)
{
    if (ctx && ctx->activeRender)
        panoRender_setAutoRotationDelay(ctx->activeRender, seconds);
}

void panoRenderContext_setAutoRotationLevelPitch(panoRenderContext* ctx, bool level)
{
    if (ctx && ctx->activeRender)
        panoRender_setAutoRotationLevelPitch(ctx->activeRender, level);
}

void panoRenderContext_screenToSphere(panoRenderContext* ctx, float x, float y, float out[2])
{
    // Uses the camera and viewport of the active render; out stays unchanged when there is none.
    if (ctx && ctx->activeRender)
        panoRender_screenToSphere(ctx->activeRender, x, y, out);
}

void panoRenderContext_screenToSphereLeftEye(panoRenderContext* ctx, float x, float y, float out[2])
{
    if (ctx && ctx->activeRender)
        panoRender_screenToSphereLeftEye(ctx->activeRender, x, y, out);
}

void panoRenderContext_screenToSphereRightEye(panoRenderContext* ctx, float x, float y, float out[2])
{
    if (ctx && ctx->activeRender)
        panoRender_screenToSphereRightEye(ctx->activeRender, x, y, out);
}

void panoRenderContext_sphereToScreen(panoRenderContext* ctx, float yawDeg, float pitchDeg, int marginX, int marginY,
                                      float out[2])
{
    if (ctx && ctx->activeRender)
        panoRender_sphereToScreen(ctx->activeRender, yawDeg, pitchDeg, marginX, marginY, out);
}

void panoRenderContext_sphereToScreenLeftEye(panoRenderContext* ctx, float yawDeg, float pitchDeg, int marginX,
                                             int marginY, float out[2])
{
    if (ctx && ctx->activeRender)
        panoRender_sphereToScreenLeftEye(ctx->activeRender, yawDeg, pitchDeg, marginX, marginY, out);
}

void panoRenderContext_sphereToScreenRightEye(panoRenderContext* ctx, float yawDeg, float pitchDeg, int marginX,
                                              int marginY, float out[2])
{
    if (ctx && ctx->activeRender)
        panoRender_sphereToScreenRightEye(ctx->activeRender, yawDeg, pitchDeg, marginX, marginY, out);
}

struct canvasRender* panoRenderContext_getCanvas(panoRenderContext* ctx)
{
    // The context owns the canvas and replaces it at each set-up, so the pointer should be fetched
    // again afterwards. NULL before the first one.
    return ctx ? ctx->canvas : NULL;
}

void panoRenderContext_getOutputSize(panoRenderContext* ctx, int out[2])
{
    if (!ctx || !out)
        return;
    // The size is fixed and is reported whether or not offscreen output is on.
    out[0] = PANO_OUTPUT_WIDTH;
    out[1] = PANO_OUTPUT_HEIGHT;
}

panoRenderViewState* panoRenderContext_getViewState(panoRenderContext* ctx)
{
    // NULL until a set-up succeeds. The block belongs to the active render, so a set-up that
    // switches offscreen output on or off makes another block the current one.
    return ctx ? panoRender_viewState(ctx->activeRender) : NULL;
}

void panoRenderContext_setDrawCallbacks(panoRenderContext* ctx, void* user, const panoRenderDrawCallbacks* callbacks)
{
    if (!ctx)
        return;
    // The function pointers are copied and survive a set-up; NULL clears both. Setting beforeDraw
    // also makes the offscreen pass run on every draw.
    ctx->callbackUser = user;
    ctx->beforeDraw = callbacks ? callbacks->beforeDraw : NULL;
    ctx->afterDraw = callbacks ? callbacks->afterDraw : NULL;
}

void panoRenderContext_setInputCallback(panoRenderContext* ctx, void* user, const panoRenderInputCallback* callback)
{
    // Given to the active render alone and dropped when there is none, so it is to be registered
    // after the set-up.
    if (ctx && ctx->activeRender)
        panoRender_setInputCallback(ctx->activeRender, user, callback);
}

void panoRenderContext_setTextureCallback(panoRenderContext* ctx, void* user,
                                          const renderCompatibilityTextureCallback* callback)
{
    // Handed to the current converter, which each set-up replaces, so it is to be registered after
    // the set-up too.
    if (ctx)
        renderCompatibility_setTextureCallback(ctx->converter, user, callback);
}

}  // extern "C"
