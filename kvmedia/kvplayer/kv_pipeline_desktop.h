/* The desktop pipeline ("ffpipeline_win_media"): FFmpeg video decoding and the
 * DirectSound-shaped audio output; it remembers the user's volume. */
#ifndef KV_PIPELINE_DESKTOP_H
#define KV_PIPELINE_DESKTOP_H

#include "kvmedia/kvplayer/kv_pipeline.h"

#ifdef __cplusplus
extern "C" {
#endif

FFPipeline *ffpipeline_create_from_win(FFPlayer *ffp);
/* The left volume; -1.0 without a record. */
float ffpipeline_get_volume(FFPipeline *pipeline);
/* Remembers both; passes them on when the core already has an audio output. */
void  ffpipeline_set_volume(FFPipeline *pipeline, float left, float right);

#ifdef __cplusplus
}
#endif

#endif
