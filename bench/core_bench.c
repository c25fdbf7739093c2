/* Playback core speed: a 3840x1920 30 fps H.264 clip of 10 s played through
 * the decoder wrapper with a frame callback that only counts, against the CPU
 * time of "ffmpeg -i clip -f null -" decoding the same clip with the same
 * number of threads.
 *
 *   core_bench [clip] [threads] [framedrop]
 *
 * Without a clip one is generated into the temp folder (once). Sound goes to
 * the null device unless KV_AUDIO_DEVICE says otherwise. */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "kvmedia/kvplayer/kvFfDecoder.h"
#include "kvmedia/kvsdl/kvprint.h"

// Passed on to posix_spawnp so that child programs see the same environment.
extern char **environ;

#define CLIP_WIDTH  3840
#define CLIP_HEIGHT 1920
#define CLIP_FPS    30
#define CLIP_SECONDS 10

// Shared between the decoder's callbacks and main. The mutex guards the three result fields, and
// cond wakes main when a message has arrived.
typedef struct BenchState {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    long frames;
    int completed;
    int error;
} BenchState;

// Does nothing with the picture beyond counting it, so that the measured time is the core's own
// and not that of a display.
static int on_frame(void *opaque, kvFfDecoderFrame *frame)
{
    BenchState *s = (BenchState *)opaque;
    (void)frame;
    pthread_mutex_lock(&s->mutex);
    s->frames++;
    pthread_mutex_unlock(&s->mutex);
    return 0;
}

static void on_message(void *opaque, int what, int param1, int param2)
{
    BenchState *s = (BenchState *)opaque;
    (void)param2;
    pthread_mutex_lock(&s->mutex);
    // 300 is taken as the end of playback and 100 as an error; other messages change no field.
    if (what == 300)
        s->completed = 1;
    if (what == 100) {
        s->error = 1;
        fprintf(stderr, "player error %d\n", param1);
    }
    // Sent for every message; main checks the fields again after waking, so unrelated ones only
    // make it wait anew.
    pthread_cond_broadcast(&s->cond);
    pthread_mutex_unlock(&s->mutex);
}

// Print sink that drops the text, keeping log output out of the results.
static void quiet(void *opaque, const char *text)
{
    (void)opaque;
    (void)text;
}

static double now_seconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// User plus system time. RUSAGE_SELF covers all threads of this process; RUSAGE_CHILDREN covers
// only children that have ended and been waited for, which is why run must return before it is
// read.
static double cpu_seconds(int who)
{
    struct rusage ru;
    getrusage(who, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

/* Runs a program and waits; its exit status, -1 when it cannot start. */
static int run(char *const argv[])
{
    pid_t pid;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is discarded; the child's error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Looks the program up in PATH and returns the error number itself instead of setting errno.
    int rc = posix_spawnp(&pid, argv[0], &actions, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so it is taken up again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit status and also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static int make_clip(const char *path)
{
    struct stat st;
    // Any non-empty file at the path is reused without looking at its contents. After changing the
    // clip's duration, rate or encoder arguments, delete the old file, as its name carries only
    // the width and height.
    if (stat(path, &st) == 0 && st.st_size > 0)
        return 0;
    printf("generating %s ...\n", path);
    // Shows the notice before the slow encoding starts, even when output is buffered.
    fflush(stdout);
    char video[128];
    snprintf(video, sizeof(video), "testsrc2=size=%dx%d:rate=%d:duration=%d", CLIP_WIDTH, CLIP_HEIGHT, CLIP_FPS,
             CLIP_SECONDS);
    char audio[96];
    snprintf(audio, sizeof(audio), "sine=frequency=440:sample_rate=48000:duration=%d", CLIP_SECONDS);
    char *argv[] = { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", video,
                     "-f", "lavfi", "-i", audio, "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                     "-g", "30", "-c:a", "aac", "-b:a", "128k", "-shortest", (char *)path, NULL };
    return run(argv) == 0 ? 0 : -1;
}

int main(int argc, char **argv)
{
    char default_clip[512];
    snprintf(default_clip, sizeof(default_clip), "%s/kv_core_bench_%dx%d.mp4",
             getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp", CLIP_WIDTH, CLIP_HEIGHT);
    const char *clip = argc > 1 ? argv[1] : default_clip;
    long threads = argc > 2 ? strtol(argv[2], NULL, 10) : sysconf(_SC_NPROCESSORS_ONLN);
    const char *framedrop = argc > 3 ? argv[3] : "0";
    if (threads < 1)
        threads = 1;
    // Keeps a value given by the user and otherwise selects the null device. This has to be
    // settled before the decoder is created and can open its sound output.
    setenv("KV_AUDIO_DEVICE", getenv("KV_AUDIO_DEVICE") ? getenv("KV_AUDIO_DEVICE") : "null", 1);

    // Compares pointers, not text: a clip named on the command line is never generated, even when
    // it is missing.
    if (clip == default_clip && make_clip(clip) < 0) {
        fprintf(stderr, "cannot generate the clip (is ffmpeg installed?)\n");
        return 1;
    }

    kv_print_set_sink(quiet, NULL);
    kvFfDecoder_globalInit();
    kvFfDecoder_setLogLevel(6);

    BenchState state;
    memset(&state, 0, sizeof(state));
    pthread_mutex_init(&state.mutex, NULL);
    pthread_cond_init(&state.cond, NULL);

    kvFfDecoder *dec = kvFfDecoder_create();
    if (!dec) {
        fprintf(stderr, "cannot create the decoder\n");
        return 1;
    }
    kvFfDecoderCallbacks cbs = { on_frame, on_message };
    kvFfDecoder_setCallbacks(dec, &state, &cbs);
    char thread_text[16];
    // The same text is passed to ffmpeg further down, which keeps both sides at one thread count.
    snprintf(thread_text, sizeof(thread_text), "%ld", threads);
    kvFfDecoder_setOption(dec, OPT_CATEGORY_CODEC, "threads", thread_text);
    kvFfDecoder_setOption(dec, OPT_CATEGORY_PLAYER, "framedrop", framedrop);
    kvFfDecoder_setDataSource(dec, clip);

    double cpu0 = cpu_seconds(RUSAGE_SELF);
    double wall0 = now_seconds();
    if (kvFfDecoder_prepare(dec) != 0) {
        fprintf(stderr, "prepare failed\n");
        return 1;
    }
    pthread_mutex_lock(&state.mutex);
    while (!state.completed && !state.error) {
        // The deadline is set anew on each pass, so the run is given up after 120 seconds without
        // a message, not after 120 seconds in total. It uses CLOCK_REALTIME because a condition
        // variable with default attributes measures against that clock.
        struct timespec deadline;
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += 120;
        if (pthread_cond_timedwait(&state.cond, &state.mutex, &deadline) == ETIMEDOUT)
            break;
    }
    // Copied under the lock, since callbacks may still be running until the decoder is stopped.
    long frames = state.frames;
    int completed = state.completed;
    pthread_mutex_unlock(&state.mutex);
    // Read before stopping, so that the teardown is not counted.
    double wall = now_seconds() - wall0;
    double cpu = cpu_seconds(RUSAGE_SELF) - cpu0;

    kvFfDecoderMediaInfo info;
    // Must come before the release, as it asks the decoder.
    kvFfDecoder_getMediaInfo(dec, &info);
    kvFfDecoder_stop(dec);
    kvFfDecoder_release(dec);
    // Taken before ffmpeg runs, and for this process alone, so the peak memory is that of the
    // core.
    struct rusage self;
    getrusage(RUSAGE_SELF, &self);

    // Duration is in milliseconds and the added 0.5 rounds to the nearest frame: 10000 ms at 30/1
    // gives 300, and at 30000/1001 it gives 299.7, also 300. An unknown rate gives 0.
    long expected = info.fps_den > 0 ? (long)((double)info.duration / 1000.0 * info.fps_num / info.fps_den + 0.5) : 0;
    // Inferred from the duration, not reported by the player: 290 frames of 300 count as 10
    // dropped, and a surplus counts as none.
    long dropped = expected > frames ? expected - frames : 0;

    // The same decoding work by the ffmpeg program.
    char *ff_argv[] = { "ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", thread_text, "-i", (char *)clip,
                        "-f", "null", "-", NULL };
    // The starting value is subtracted because generating the clip in this run has already added
    // ffmpeg's encoding time to the children's total.
    double child0 = cpu_seconds(RUSAGE_CHILDREN);
    double ff_wall0 = now_seconds();
    int ff_rc = run(ff_argv);
    double ff_wall = now_seconds() - ff_wall0;
    double ff_cpu = cpu_seconds(RUSAGE_CHILDREN) - child0;

    printf("clip                : %s (%dx%d, %d/%d fps, %d ms)\n", clip, info.width, info.height, info.fps_num,
           info.fps_den, info.duration);
    printf("decoder threads     : %ld, framedrop %s\n", threads, framedrop);
    printf("completed           : %s\n", completed ? "yes" : "no");
    printf("frames delivered    : %ld of %ld\n", frames, expected);
    printf("frames dropped      : %ld\n", dropped);
    printf("wall time           : %.2f s\n", wall);
    printf("cpu time            : %.2f s\n", cpu);
    printf("cpu per frame       : %.2f ms\n", frames > 0 ? cpu * 1000.0 / frames : 0.0);
    // Linux reports ru_maxrss in KiB, hence a single division to get MiB.
    printf("peak RSS            : %.1f MiB\n", self.ru_maxrss / 1024.0);
    if (ff_rc == 0) {
        printf("ffmpeg -f null cpu  : %.2f s (wall %.2f s)\n", ff_cpu, ff_wall);
        printf("cpu ratio core/ffmpeg: %.2f\n", ff_cpu > 0 ? cpu / ff_cpu : 0.0);
    } else {
        printf("ffmpeg -f null      : could not run\n");
    }
    kvFfDecoder_globalUninit();
    // Exit status 2 means that playback ended in an error or timed out, while 1 is used for
    // failures during setup. A failed ffmpeg comparison does not change the status.
    return completed ? 0 : 2;
}
