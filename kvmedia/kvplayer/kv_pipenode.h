/* Pipeline node: a small object with a synchronous run function. */
#ifndef KV_PIPENODE_H
#define KV_PIPENODE_H

#include <stddef.h>

#include "kvmedia/kvsdl/kvsdl_mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FFPipenode FFPipenode;

struct FFPipenode {
    SDL_mutex *mutex;
    void *opaque;
    void (*func_destroy)(FFPipenode *node);
    int  (*func_run_sync)(FFPipenode *node);
    int  (*func_flush)(FFPipenode *node);
};

FFPipenode *ffpipenode_alloc(size_t opaque_size);
void ffpipenode_free(FFPipenode *node);
void ffpipenode_free_p(FFPipenode **node);
int  ffpipenode_run_sync(FFPipenode *node);
/* 0 when the node or its flush is missing. */
int  ffpipenode_flush(FFPipenode *node);

#ifdef __cplusplus
}
#endif

#endif
