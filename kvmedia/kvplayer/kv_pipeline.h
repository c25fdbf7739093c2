/* Decoder pipeline: the core's factory for its video decoder node and audio output. */
#ifndef KV_PIPELINE_H
#define KV_PIPELINE_H

#include <stddef.h>

#include "kvmedia/kvplayer/kv_pipenode.h"
#include "kvmedia/kvsdl/kvsdl_aout.h"
#include "kvmedia/kvsdl/kvsdl_objclass.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FFPlayer FFPlayer;

typedef struct FFPipeline_Opaque FFPipeline_Opaque;
typedef struct FFPipeline FFPipeline;

struct FFPipeline {
    /* Only the pointer is stored, so the class must outlive the pipeline. */
    const SDL_Class *opaque_class;
    /* Allocated zeroed by ffpipeline_alloc and released by ffpipeline_free. */
    FFPipeline_Opaque *opaque;
    /* Optional. It must not free opaque or the pipeline, because ffpipeline_free does both right
       after it. */
    void        (*func_destroy)(FFPipeline *pipeline);
    FFPipenode *(*func_open_video_decoder)(FFPipeline *pipeline, FFPlayer *ffp);
    SDL_Aout   *(*func_open_audio_output)(FFPipeline *pipeline, FFPlayer *ffp);
};

FFPipeline *ffpipeline_alloc(const SDL_Class *opaque_class, size_t opaque_size);
void        ffpipeline_free(FFPipeline *pipeline);
void        ffpipeline_free_p(FFPipeline **pipeline);
/* The result is NULL when the pipeline or its function is missing, so callers must check it. */
FFPipenode *ffpipeline_open_video_decoder(FFPipeline *pipeline, FFPlayer *ffp);
SDL_Aout   *ffpipeline_open_audio_output(FFPipeline *pipeline, FFPlayer *ffp);

#ifdef __cplusplus
}
#endif

#endif
