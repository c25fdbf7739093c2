/*
 * Creates, runs and frees nodes whose behaviour comes from function pointers set after
 * ffpipenode_alloc. A missing run function is an error, -1, while a missing flush counts as
 * success.
 */
#include "kvmedia/kvplayer/kv_pipenode.h"

#include <stdlib.h>
#include <string.h>

FFPipenode *ffpipenode_alloc(size_t opaque_size)
{
    FFPipenode *node = (FFPipenode *)calloc(1, sizeof(FFPipenode));
    if (!node)
        return NULL;
    node->opaque = calloc(1, opaque_size ? opaque_size : 1);
    node->mutex = SDL_CreateMutex();
    /* Both allocations are checked together, so either may be NULL in this cleanup. */
    if (!node->opaque || !node->mutex) {
        SDL_DestroyMutexP(&node->mutex);
        free(node->opaque);
        free(node);
        return NULL;
    }
    return node;
}

void ffpipenode_free(FFPipenode *node)
{
    if (!node)
        return;
    /* The hook comes first because it may still need the mutex and opaque. */
    if (node->func_destroy)
        node->func_destroy(node);
    SDL_DestroyMutexP(&node->mutex);
    free(node->opaque);
    memset(node, 0, sizeof(*node));
    free(node);
}

void ffpipenode_free_p(FFPipenode **node)
{
    if (!node)
        return;
    ffpipenode_free(*node);
    *node = NULL;
}

int ffpipenode_run_sync(FFPipenode *node)
{
    if (!node || !node->func_run_sync)
        return -1;
    return node->func_run_sync(node);
}

int ffpipenode_flush(FFPipenode *node)
{
    if (!node || !node->func_flush)
        return 0;
    return node->func_flush(node);
}
