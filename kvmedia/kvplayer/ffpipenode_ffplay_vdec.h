/* Video decoder node running the core's own FFmpeg decoding loop. */
#ifndef FFPIPENODE_FFPLAY_VDEC_H
#define FFPIPENODE_FFPLAY_VDEC_H

#include "ff_ffpipenode.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FFPlayer FFPlayer;

FFPipenode *ffpipenode_create_video_decoder_from_ffcore(FFPlayer *ffp);

#ifdef __cplusplus
}
#endif

#endif
