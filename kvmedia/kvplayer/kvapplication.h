/* Application events: an I/O layer inside FFmpeg reports network events to the player. */
#ifndef KVAPPLICATION_H
#define KVAPPLICATION_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KVAPP_EVENT_URL_1            1
#define KVAPP_EVENT_URL_2            2
#define KVAPP_EVENT_URL_3            3
#define KVAPP_EVENT_URL_4            4
#define KVAPP_EVENT_STATISTIC        0x11000
#define KVAPP_EVENT_CACHE_STATISTIC  0x11001
#define KVAPP_EVENT_BYTES_READ       0x12204
#define KVAPP_EVENT_TCP_OPEN         0x20001
#define KVAPP_EVENT_TCP_CONNECTED    0x20002

#define KVAPP_URL_SIZE 4096
#define KVAPP_IP_SIZE  96

/* Pointer-sized values are kept as intptr_t. */
typedef struct KvAppUrlEvent {
    intptr_t arg;
    char url[KVAPP_URL_SIZE];
    int32_t word[5]; /* word 0 unused; 1-2 a 64-bit value; 3 and 4 two 32-bit values */
} KvAppUrlEvent;

/* Payload of an I/O control event: URL and words without the first argument. */
typedef struct KvAppIOControl {
    char url[KVAPP_URL_SIZE];
    int32_t word[5];
} KvAppIOControl;

typedef struct KvAppBytesRead {
    intptr_t arg;
    int32_t bytes;
} KvAppBytesRead;

typedef struct KvAppStatistic {
    int64_t reserved;
    int64_t buf_backwards;
    int64_t buf_forwards;
    int64_t buf_capacity;
} KvAppStatistic;

typedef struct KvAppCacheStatistic {
    int64_t cached_size;
    int64_t cache_file_size;
    int64_t cache_physical_pos;
} KvAppCacheStatistic;

typedef struct KvAppPeer {
    intptr_t arg;
    int32_t family;
    char ip[KVAPP_IP_SIZE];
    int32_t port;  /* as stored in the socket address (network byte order) */
    int32_t fd;
} KvAppPeer;

typedef struct KvAppContext KvAppContext;
typedef int (*KvAppEventFunc)(KvAppContext *h, int event, void *data, size_t size);

struct KvAppContext {
    void *reserved;
    void *opaque;
    KvAppEventFunc func_on_app_event;
};

/* 0, or AVERROR(ENOMEM). */
int  kvapp_create(KvAppContext **ph, void *opaque);
void kvapp_closep(KvAppContext **ph);

void kvapp_on_url_event1(KvAppContext *h, intptr_t arg, const char *url);
void kvapp_on_url_event2(KvAppContext *h, intptr_t arg, const char *url, int32_t word3, int32_t word4);
void kvapp_on_url_event3(KvAppContext *h, intptr_t arg, const char *url, int64_t value);
void kvapp_on_url_event4(KvAppContext *h, intptr_t arg, const char *url, int64_t value,
                         int32_t word3, int32_t word4);
void kvapp_on_bytes_read(KvAppContext *h, intptr_t arg, int bytes);
void kvapp_on_statistic(KvAppContext *h, KvAppStatistic *statistic);
void kvapp_on_cache_statistic(KvAppContext *h, KvAppCacheStatistic *statistic);
int  kvapp_on_io_control(KvAppContext *h, int code, KvAppIOControl *control);
int  kvapp_on_tcp_open(KvAppContext *h);
int  kvapp_on_tcp_connected(KvAppContext *h, intptr_t arg, int fd);

/* Address bytes as text: AF_INET dotted decimal, AF_INET6 shortest form;
 * NULL for other families or when the text does not fit `size`. */
const char *kv_inet_ntop(int af, const void *src, char *dst, int size);

#ifdef __cplusplus
}
#endif

#endif
