/* Video decoder node running the core's own FFmpeg decoding loop. */
#ifndef KV_PIPENODE_VIDEO_H
#define KV_PIPENODE_VIDEO_H

#include "kvmedia/kvplayer/kv_pipenode.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FFPlayer FFPlayer;

FFPipenode *ffpipenode_create_video_decoder_from_ffcore(FFPlayer *ffp);

#ifdef __cplusplus
}
#endif

#endif
