/*
 * Formats each status line and hands it to the installed sink, or to standard output when there is
 * none; one mutex guards both the sink settings and the output.
 */
#include "kvmedia/kvsdl/kvprint.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>

static pthread_mutex_t g_print_mutex = PTHREAD_MUTEX_INITIALIZER;
static kv_print_sink g_sink;
static void *g_sink_opaque;

void kv_print_set_sink(kv_print_sink sink, void *opaque)
{
    pthread_mutex_lock(&g_print_mutex);
    g_sink = sink;
    g_sink_opaque = opaque;
    pthread_mutex_unlock(&g_print_mutex);
}

void kv_printf(const char *fmt, ...)
{
    // vsnprintf cuts a longer text to 2047 characters plus the terminator.
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);

    // One lock keeps lines whole and the sink alive while it runs.
    pthread_mutex_lock(&g_print_mutex);
    if (g_sink) {
        // The mutex is not recursive, so a sink must not call kv_printf or kv_print_set_sink.
        g_sink(g_sink_opaque, text);
    } else {
        fputs(text, stdout);
        fflush(stdout);
    }
    pthread_mutex_unlock(&g_print_mutex);
}
