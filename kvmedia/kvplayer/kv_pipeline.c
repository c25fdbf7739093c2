/*
 * Creates and frees pipeline objects and forwards the two open calls to the functions installed in
 * them. A concrete pipeline calls ffpipeline_alloc and then fills in the function pointers; an
 * open function left unset makes its wrapper return NULL.
 */
#include "kvmedia/kvplayer/kv_pipeline.h"

#include <stdlib.h>
#include <string.h>

FFPipeline *ffpipeline_alloc(const SDL_Class *opaque_class, size_t opaque_size)
{
    FFPipeline *pipeline = (FFPipeline *)calloc(1, sizeof(FFPipeline));
    if (!pipeline)
        return NULL;
    pipeline->opaque_class = opaque_class;
    /* calloc may return NULL for zero bytes, which would look like a failure, so at least one byte
       is requested. */
    pipeline->opaque = (FFPipeline_Opaque *)calloc(1, opaque_size ? opaque_size : 1);
    if (!pipeline->opaque) {
        free(pipeline);
        return NULL;
    }
    return pipeline;
}

void ffpipeline_free(FFPipeline *pipeline)
{
    if (!pipeline)
        return;
    /* Runs while opaque is still valid, so the hook can release what it holds. */
    if (pipeline->func_destroy)
        pipeline->func_destroy(pipeline);
    free(pipeline->opaque);
    memset(pipeline, 0, sizeof(*pipeline));
    free(pipeline);
}

void ffpipeline_free_p(FFPipeline **pipeline)
{
    if (!pipeline)
        return;
    ffpipeline_free(*pipeline);
    *pipeline = NULL;
}

FFPipenode *ffpipeline_open_video_decoder(FFPipeline *pipeline, FFPlayer *ffp)
{
    if (!pipeline || !pipeline->func_open_video_decoder)
        return NULL;
    return pipeline->func_open_video_decoder(pipeline, ffp);
}

SDL_Aout *ffpipeline_open_audio_output(FFPipeline *pipeline, FFPlayer *ffp)
{
    if (!pipeline || !pipeline->func_open_audio_output)
        return NULL;
    return pipeline->func_open_audio_output(pipeline, ffp);
}
