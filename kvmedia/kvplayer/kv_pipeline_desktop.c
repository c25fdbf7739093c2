/* Desktop pipeline: FFmpeg video decoding, DirectSound-shaped audio output,
 * and the user's volume kept across audio outputs. */
#include "kvmedia/kvplayer/kv_pipeline_desktop.h"

#include <stdio.h>

#include "kvmedia/kvplayer/kv_pipenode_video.h"
#include "kvmedia/kvplayer/ffplayer.h"
#include "kvmedia/kvsdl/kvprint.h"

/* The volumes live here and not in the audio output, so they survive when an output is closed and
   another opened. */
struct FFPipeline_Opaque {
    FFPlayer *ffp;
    float left_volume;
    float right_volume;
};

static const SDL_Class g_pipeline_class = {
    .name = "ffpipeline_win_media",
};

/* Nothing to release: ffp is only borrowed, and ffpipeline_free frees the opaque block itself. */
static void func_destroy(FFPipeline *pipeline)
{
    (void)pipeline;
}

static FFPipenode *func_open_video_decoder(FFPipeline *pipeline, FFPlayer *ffp)
{
    (void)pipeline;
    return ffpipenode_create_video_decoder_from_ffcore(ffp);
}

static SDL_Aout *func_open_audio_output(FFPipeline *pipeline, FFPlayer *ffp)
{
    (void)ffp;
    SDL_Aout *aout = SDL_AoutDirectSound_Create();
    /* A new output starts with the remembered volume, including one set before any output existed. */
    if (aout)
        SDL_AoutSetStereoVolume(aout, pipeline->opaque->left_volume, pipeline->opaque->right_volume);
    return aout;
}

FFPipeline *ffpipeline_create_from_win(FFPlayer *ffp)
{
    kv_printf("ffpipeline_create_from_win()\n");
    FFPipeline *pipeline = ffpipeline_alloc(&g_pipeline_class, sizeof(FFPipeline_Opaque));
    if (!pipeline)
        return NULL;
    FFPipeline_Opaque *opaque = pipeline->opaque;
    opaque->ffp = ffp;
    /* Both channels start at 50 until ffpipeline_set_volume is called. */
    opaque->left_volume = 50.0f;
    opaque->right_volume = 50.0f;
    pipeline->func_destroy = func_destroy;
    pipeline->func_open_video_decoder = func_open_video_decoder;
    pipeline->func_open_audio_output = func_open_audio_output;
    return pipeline;
}

float ffpipeline_get_volume(FFPipeline *pipeline)
{
    if (!pipeline || !pipeline->opaque)
        return -1.0f;
    return pipeline->opaque->left_volume;
}

void ffpipeline_set_volume(FFPipeline *pipeline, float left, float right)
{
    if (!pipeline || !pipeline->opaque)
        return;
    FFPipeline_Opaque *opaque = pipeline->opaque;
    /* Stored before the output is looked up, so that without one the values still wait for the
       next func_open_audio_output. */
    opaque->left_volume = left;
    opaque->right_volume = right;
    /* ffp->aout is read without a lock here, so the caller has to make sure the output is not
       closed meanwhile. */
    if (opaque->ffp && opaque->ffp->aout)
        SDL_AoutSetStereoVolume(opaque->ffp->aout, left, right);
}
