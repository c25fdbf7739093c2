/*
 * Passes small messages between threads through a linked list guarded by one mutex, in the order
 * they were posted. Posters append at last_msg and signal the condition; msg_queue_get takes from
 * first_msg and waits on that condition when asked to block. Used nodes move to recycle_msg and
 * serve later posts, so memory is returned only in msg_queue_destroy. The queue must be
 * initialised and then started before it accepts anything.
 */
#include "kvmedia/kvplayer/kv_msg_queue.h"

#include <stdlib.h>
#include <string.h>

void msg_queue_init(MessageQueue *q)
{
    memset(q, 0, sizeof(*q));
    q->mutex = SDL_CreateMutex();
    q->cond = SDL_CreateCond();
    q->abort_request = 1;
}

void msg_queue_start(MessageQueue *q)
{
    SDL_LockMutex(q->mutex);
    /* The flag has to be cleared before the flush message is posted, or msg_queue_put_l would
       refuse it. */
    q->abort_request = 0;
    SDL_UnlockMutex(q->mutex);
    msg_queue_put_simple(q, FFP_MSG_FLUSH, 0, 0);
}

/* The caller must hold the mutex. */
static int msg_queue_put_l(MessageQueue *q, const Message *msg)
{
    if (q->abort_request)
        return -1;
    Message *node = q->recycle_msg;
    if (node) {
        q->recycle_msg = node->next;
        q->recycle_count++;
    } else {
        node = (Message *)malloc(sizeof(Message));
        if (!node)
            return -1;
        q->alloc_count++;
    }
    node->what = msg->what;
    node->param1 = msg->param1;
    node->param2 = msg->param2;
    node->next = NULL;
    if (q->last_msg)
        q->last_msg->next = node;
    else
        q->first_msg = node;
    q->last_msg = node;
    q->nb_messages++;
    SDL_CondSignal(q->cond);
    return 0;
}

int msg_queue_put(MessageQueue *q, const Message *msg)
{
    SDL_LockMutex(q->mutex);
    int ret = msg_queue_put_l(q, msg);
    SDL_UnlockMutex(q->mutex);
    return ret;
}

int msg_queue_put_simple(MessageQueue *q, int what, int param1, int param2)
{
    Message msg;
    memset(&msg, 0, sizeof(msg));
    msg.what = what;
    msg.param1 = param1;
    msg.param2 = param2;
    return msg_queue_put(q, &msg);
}

int msg_queue_put_simple1(MessageQueue *q, int what)
{
    return msg_queue_put_simple(q, what, 0, 0);
}

int msg_queue_put_simple2(MessageQueue *q, int what, int param1)
{
    return msg_queue_put_simple(q, what, param1, 0);
}

int msg_queue_put_simple3(MessageQueue *q, int what, int param1, int param2)
{
    return msg_queue_put_simple(q, what, param1, param2);
}

int msg_queue_get(MessageQueue *q, Message *msg, int block)
{
    int ret;
    SDL_LockMutex(q->mutex);
    for (;;) {
        /* Abort is tested before the list, so messages still queued at that point are not
           delivered. */
        if (q->abort_request) {
            ret = -1;
            break;
        }
        Message *node = q->first_msg;
        if (node) {
            q->first_msg = node->next;
            if (!q->first_msg)
                q->last_msg = NULL;
            q->nb_messages--;
            *msg = *node;
            /* The caller's copy must not point into the list, whose nodes are about to be reused. */
            msg->next = NULL;
            node->next = q->recycle_msg;
            q->recycle_msg = node;
            ret = 1;
            break;
        }
        if (!block) {
            ret = 0;
            break;
        }
        /* Waiting releases the mutex; after waking, the loop tests the abort flag and the list
           again, since a wakeup alone proves neither. */
        SDL_CondWait(q->cond, q->mutex);
    }
    SDL_UnlockMutex(q->mutex);
    return ret;
}

void msg_queue_remove(MessageQueue *q, int what)
{
    SDL_LockMutex(q->mutex);
    if (!q->abort_request && q->first_msg) {
        /* link points at the pointer that leads to the current node, so removing the head needs no
           special case. Removing A from A, B, A leaves first_msg and last_msg both at B. */
        Message **link = &q->first_msg;
        Message *last = NULL;
        while (*link) {
            Message *node = *link;
            if (node->what == what) {
                *link = node->next;
                node->next = q->recycle_msg;
                q->recycle_msg = node;
                q->nb_messages--;
            } else {
                last = node;
                link = &node->next;
            }
        }
        /* last stays NULL when everything was removed, which matches the now empty first_msg. */
        q->last_msg = last;
    }
    SDL_UnlockMutex(q->mutex);
}

/* Works on an aborted queue too, unlike msg_queue_remove. */
void msg_queue_flush(MessageQueue *q)
{
    SDL_LockMutex(q->mutex);
    Message *node = q->first_msg;
    while (node) {
        Message *next = node->next;
        node->next = q->recycle_msg;
        q->recycle_msg = node;
        node = next;
    }
    q->first_msg = NULL;
    q->last_msg = NULL;
    q->nb_messages = 0;
    SDL_UnlockMutex(q->mutex);
}

void msg_queue_abort(MessageQueue *q)
{
    SDL_LockMutex(q->mutex);
    /* Changing the flag under the mutex means a getter cannot miss the signal between its test and
       its wait. */
    q->abort_request = 1;
    SDL_CondSignal(q->cond);
    SDL_UnlockMutex(q->mutex);
}

void msg_queue_destroy(MessageQueue *q)
{
    if (!q->mutex)
        return;
    /* Moves the queued nodes to the recycle list, so the loop below frees them all. No other
       thread may still use the queue. */
    msg_queue_flush(q);
    SDL_LockMutex(q->mutex);
    while (q->recycle_msg) {
        Message *node = q->recycle_msg;
        q->recycle_msg = node->next;
        free(node);
    }
    SDL_UnlockMutex(q->mutex);
    SDL_DestroyMutexP(&q->mutex);
    SDL_DestroyCondP(&q->cond);
}
