/* The playback core's status lines on standard output, through one function so
 * that a host (or a test) can capture or silence them. */
#ifndef KVPRINT_H
#define KVPRINT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Receives each formatted text; called on whatever thread prints. */
typedef void (*kv_print_sink)(void *opaque, const char *text);

/* NULL restores standard output. */
void kv_print_set_sink(kv_print_sink sink, void *opaque);
void kv_printf(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif
