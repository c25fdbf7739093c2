/*
 * Reports network and cache happenings to one application callback and turns IP addresses into
 * text. The kvapp_on_ functions pack their arguments into an event struct, or take the caller's,
 * and pass it through send_event to func_on_app_event. kvapp_on_tcp_connected also asks the socket
 * for its peer and formats the address with kv_inet_ntop. Without a callback, events are dropped
 * and the result is 0.
 */
#define _GNU_SOURCE
#include "kvmedia/kvplayer/kvapplication.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <libavutil/error.h>

int kvapp_create(KvAppContext **ph, void *opaque)
{
    if (!ph)
        return AVERROR(EINVAL);
    KvAppContext *h = (KvAppContext *)calloc(1, sizeof(KvAppContext));
    if (!h)
        return AVERROR(ENOMEM);
    h->opaque = opaque;
    *ph = h;
    return 0;
}

/* Frees only the context; opaque stays the caller's. */
void kvapp_closep(KvAppContext **ph)
{
    if (!ph)
        return;
    free(*ph);
    *ph = NULL;
}

static int send_event(KvAppContext *h, int event, void *data, size_t size)
{
    if (!h || !h->func_on_app_event)
        return 0;
    return h->func_on_app_event(h, event, data, size);
}

/* words goes to word[first_word] onwards; it may be NULL only with a word_count of 0. The event is
   freed right after the callback, which must copy whatever it wants to keep. */
static void url_event(KvAppContext *h, int event, intptr_t arg, const char *url, const int32_t *words, int first_word,
                      int word_count)
{
    /* An arg of 0 suppresses the event. */
    if (!h || !arg || !url)
        return;
    KvAppUrlEvent *ev = (KvAppUrlEvent *)calloc(1, sizeof(KvAppUrlEvent));
    if (!ev)
        return;
    ev->arg = arg;
    /* A URL longer than the field is cut but still terminated. */
    snprintf(ev->url, sizeof(ev->url), "%s", url);
    for (int i = 0; i < word_count; ++i)
        ev->word[first_word + i] = words[i];
    send_event(h, event, ev, sizeof(*ev));
    free(ev);
}

void kvapp_on_url_event1(KvAppContext *h, intptr_t arg, const char *url)
{
    url_event(h, KVAPP_EVENT_URL_1, arg, url, NULL, 0, 0);
}

void kvapp_on_url_event2(KvAppContext *h, intptr_t arg, const char *url, int32_t word3, int32_t word4)
{
    int32_t words[2] = {word3, word4};
    url_event(h, KVAPP_EVENT_URL_2, arg, url, words, 3, 2);
}

void kvapp_on_url_event3(KvAppContext *h, intptr_t arg, const char *url, int64_t value)
{
    int32_t words[2];
    /* The 64-bit value travels as two 32-bit words in host byte order, at word[1] and word[2]. On
       a little-endian machine the value 1 arrives as 1, 0. */
    memcpy(words, &value, sizeof(value));
    url_event(h, KVAPP_EVENT_URL_3, arg, url, words, 1, 2);
}

void kvapp_on_url_event4(KvAppContext *h, intptr_t arg, const char *url, int64_t value, int32_t word3, int32_t word4)
{
    int32_t words[4];
    memcpy(words, &value, sizeof(value));
    /* After the value in word[1] and word[2], these two land in word[3] and word[4], the same
       places as in kvapp_on_url_event2. */
    words[2] = word3;
    words[3] = word4;
    url_event(h, KVAPP_EVENT_URL_4, arg, url, words, 1, 4);
}

void kvapp_on_bytes_read(KvAppContext *h, intptr_t arg, int bytes)
{
    /* Zero and negative counts, such as read errors, are not reported. */
    if (!h || !arg || bytes <= 0)
        return;
    KvAppBytesRead ev;
    memset(&ev, 0, sizeof(ev));
    ev.arg = arg;
    ev.bytes = bytes;
    send_event(h, KVAPP_EVENT_BYTES_READ, &ev, sizeof(ev));
}

void kvapp_on_statistic(KvAppContext *h, KvAppStatistic *statistic)
{
    if (!statistic)
        return;
    send_event(h, KVAPP_EVENT_STATISTIC, statistic, sizeof(*statistic));
}

void kvapp_on_cache_statistic(KvAppContext *h, KvAppCacheStatistic *statistic)
{
    if (!statistic)
        return;
    send_event(h, KVAPP_EVENT_CACHE_STATISTIC, statistic, sizeof(*statistic));
}

/* The control code itself serves as the event number, and the callback's result goes back to the
   caller. */
int kvapp_on_io_control(KvAppContext *h, int code, KvAppIOControl *control)
{
    return send_event(h, code, control, sizeof(KvAppIOControl));
}

int kvapp_on_tcp_open(KvAppContext *h)
{
    if (!h || !h->func_on_app_event)
        return 0;
    KvAppPeer peer;
    memset(&peer, 0, sizeof(peer));
    return send_event(h, KVAPP_EVENT_TCP_OPEN, &peer, sizeof(peer));
}

int kvapp_on_tcp_connected(KvAppContext *h, intptr_t arg, int fd)
{
    if (!h || !h->func_on_app_event || fd <= 0)
        return 0;
    struct sockaddr_storage addr;
    socklen_t addr_len = sizeof(addr);
    memset(&addr, 0, sizeof(addr));
    /* Without a peer address no event is sent, and the caller sees 0 as if there were no callback. */
    if (getpeername(fd, (struct sockaddr *)&addr, &addr_len) != 0)
        return 0;

    KvAppPeer peer;
    memset(&peer, 0, sizeof(peer));
    peer.arg = arg;
    peer.fd = fd;
    if (addr.ss_family == AF_INET) {
        struct sockaddr_in *in4 = (struct sockaddr_in *)&addr;
        peer.family = AF_INET;
        kv_inet_ntop(AF_INET, &in4->sin_addr, peer.ip, sizeof(peer.ip));
        /* The port stays in network byte order: on a little-endian machine port 80 reads as 20480
           until ntohs is applied. */
        peer.port = in4->sin_port;
    } else if (addr.ss_family == AF_INET6) {
        struct sockaddr_in6 *in6 = (struct sockaddr_in6 *)&addr;
        peer.family = AF_INET6;
        kv_inet_ntop(AF_INET6, &in6->sin6_addr, peer.ip, sizeof(peer.ip));
        peer.port = in6->sin6_port;
    }
    return send_event(h, KVAPP_EVENT_TCP_CONNECTED, &peer, sizeof(peer));
}

static const char *ntop4(const uint8_t *src, char *dst, int size)
{
    char tmp[sizeof("255.255.255.255")];
    int n = snprintf(tmp, sizeof(tmp), "%u.%u.%u.%u", src[0], src[1], src[2], src[3]);
    /* The extra 1 is for the terminator: eight characters need a size of at least 9. */
    if (n < 0 || n + 1 > size) {
        errno = ENOSPC;
        return NULL;
    }
    memcpy(dst, tmp, (size_t)n + 1);
    return dst;
}

/* Finds the longest run of zero words, prints it as a double colon and the other words in hex
   without leading zeros. */
static const char *ntop6(const uint8_t *src, char *dst, int size)
{
    unsigned words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = ((unsigned)src[2 * i] << 8) | src[2 * i + 1];

    int best_base = -1, best_len = 0;
    int cur_base = -1, cur_len = 0;
    for (int i = 0; i < 8; ++i) {
        if (words[i] == 0) {
            if (cur_base == -1) {
                cur_base = i;
                cur_len = 1;
            } else {
                cur_len++;
            }
            /* The strict comparison keeps the first of two equally long runs: for the words 1 0 0
               2 0 0 3 4 the run at index 1 is shortened, and the one at index 4 is printed as
               zeros. */
            if (cur_len > best_len) {
                best_base = cur_base;
                best_len = cur_len;
            }
        } else {
            cur_base = -1;
            cur_len = 0;
        }
    }
    /* A single zero word is printed as 0 and not shortened. */
    if (best_len < 2) {
        best_base = -1;
        best_len = 0;
    }

    /* The last four bytes are printed in dotted form when six zero words lead, or five followed by
       ffff, the IPv4-mapped form. */
    int ipv4_tail = best_base == 0 &&
                    (best_len == 6 || (best_len == 7 && words[7] != 1) ||
                     (best_len == 5 && words[5] == 0xffff));

    char tmp[sizeof("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255") + 8];
    char *p = tmp;
    for (int i = 0; i < 8; ++i) {
        /* The run writes just one colon. The second comes from the separator before the next word
           or, if the run reaches the end, from the check after the loop. */
        if (best_base != -1 && i >= best_base && i < best_base + best_len) {
            if (i == best_base)
                *p++ = ':';
            continue;
        }
        if (i != 0)
            *p++ = ':';
        if (i == 6 && ipv4_tail) {
            p += sprintf(p, "%u.%u.%u.%u", src[12], src[13], src[14], src[15]);
            break;
        }
        p += sprintf(p, "%x", words[i]);
    }
    if (best_base != -1 && best_base + best_len == 8)
        *p++ = ':';
    *p = '\0';

    size_t len = (size_t)(p - tmp);
    /* A negative size has to be caught before the cast, which would turn it into a huge one. On
       failure dst is left untouched. */
    if (size < 0 || len + 1 > (size_t)size) {
        errno = ENOSPC;
        return NULL;
    }
    memcpy(dst, tmp, len + 1);
    return dst;
}

/* Returns dst, or NULL on failure. errno is set for a short buffer or an unknown family, but not
   for a NULL argument. */
const char *kv_inet_ntop(int af, const void *src, char *dst, int size)
{
    if (!src || !dst)
        return NULL;
    switch (af) {
    case AF_INET:
        return ntop4((const uint8_t *)src, dst, size);
    case AF_INET6:
        return ntop6((const uint8_t *)src, dst, size);
    default:
        errno = EAFNOSUPPORT;
        return NULL;
    }
}
