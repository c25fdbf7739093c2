/*
 * Wraps the player's decoding loop in a pipeline node. Creation stores the player in the node's
 * opaque block and records the codec for display; running the node calls ffp_video_thread on the
 * calling thread and returns its result. func_flush stays unset, so ffpipenode_flush returns 0 for
 * this node.
 */
#include "kvmedia/kvplayer/kv_pipenode_video.h"

#include "kvmedia/kvplayer/ffplayer.h"

typedef struct FFPipenode_Opaque {
    FFPlayer *ffp;
} FFPipenode_Opaque;

static void func_destroy(FFPipenode *node)
{
    (void)node;
}

static int func_run_sync(FFPipenode *node)
{
    FFPipenode_Opaque *opaque = (FFPipenode_Opaque *)node->opaque;
    return ffp_video_thread(opaque->ffp);
}

FFPipenode *ffpipenode_create_video_decoder_from_ffcore(FFPlayer *ffp)
{
    FFPipenode *node = ffpipenode_alloc(sizeof(FFPipenode_Opaque));
    if (!node)
        return NULL;
    FFPipenode_Opaque *opaque = (FFPipenode_Opaque *)node->opaque;
    opaque->ffp = ffp;
    node->func_destroy = func_destroy;
    node->func_run_sync = func_run_sync;

    /* The name stays empty while the player has no open video stream. */
    const char *codec_name = "";
    if (ffp && ffp->is && ffp->is->video_st && ffp->is->video_st->codecpar)
        codec_name = avcodec_get_name(ffp->is->video_st->codecpar->codec_id);
    ffp_set_video_codec_info(ffp, "avcodec", codec_name);
    if (ffp)
        ffp->stat.vdec_type = 1;
    return node;
}
