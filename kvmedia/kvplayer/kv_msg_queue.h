/* The player core's message queue: many posters, one consumer. */
#ifndef KV_MSG_QUEUE_H
#define KV_MSG_QUEUE_H

#include <stdint.h>

#include "kvmedia/kvplayer/kv_msg_codes.h"
#include "kvmedia/kvsdl/kvsdl_mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Message {
    int32_t what;
    int32_t param1;
    int32_t param2;
    struct Message *next;
} Message;

typedef struct MessageQueue {
    Message *first_msg;
    Message *last_msg;
    int32_t nb_messages;
    int32_t abort_request;
    SDL_mutex *mutex;
    SDL_cond *cond;
    Message *recycle_msg;
    int32_t recycle_count; /* messages taken from the recycle list */
    int32_t alloc_count;   /* messages allocated */
} MessageQueue;

/* A new queue refuses messages until started. */
void msg_queue_init(MessageQueue *q);
void msg_queue_start(MessageQueue *q);
/* 0, or -1 when aborted or out of memory (the message is dropped). */
int  msg_queue_put(MessageQueue *q, const Message *msg);
int  msg_queue_put_simple(MessageQueue *q, int what, int param1, int param2);
int  msg_queue_put_simple1(MessageQueue *q, int what);
int  msg_queue_put_simple2(MessageQueue *q, int what, int param1);
int  msg_queue_put_simple3(MessageQueue *q, int what, int param1, int param2);
/* -1 when aborted; 1 with a message; 0 when empty and not blocking. */
int  msg_queue_get(MessageQueue *q, Message *msg, int block);
void msg_queue_remove(MessageQueue *q, int what);
void msg_queue_flush(MessageQueue *q);
void msg_queue_abort(MessageQueue *q);
void msg_queue_destroy(MessageQueue *q);

#ifdef __cplusplus
}
#endif

#endif
