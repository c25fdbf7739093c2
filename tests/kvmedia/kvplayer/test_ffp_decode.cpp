// Video and audio decoding through the real FFmpeg decoders on generated
// media: pictures and their timestamps, GOP statistics and skipping, decoder
// refusals, resampling to the device format and 5.1 downmixing.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/kvmedia/kvplayer/core_messages.h"
#include "kvmedia/kvplayer/ffplayer.h"
#include "tests/common/test_support.h"
#include "tests/common/wait_for.h"

namespace {

using kvplayertest::Msgs;

// A sound device that grants a fixed format whatever is asked (or refuses
// everything), and records what it was asked.
struct FakeDevice {
    static int grant_freq;       // 0: grant the wanted rate
    static int grant_channels;   // 0: grant the wanted count
    static bool refuse;
    static std::vector<std::pair<int, int>> tries;   // (channels, rate)
    static int flushes;
    static SDL_AudioSpec opened;

    static int open(SDL_Aout *, const SDL_AudioSpec *desired, SDL_AudioSpec *obtained)
    {
        tries.push_back({ desired->channels, desired->freq });
        if (refuse)
            return -1;
        SDL_AudioSpec spec = *desired;
        if (grant_freq)
            spec.freq = grant_freq;
        if (grant_channels)
            spec.channels = (uint8_t)grant_channels;
        SDL_CalculateAudioSpec(&spec);
        opened = spec;
        if (obtained)
            *obtained = spec;
        return 0;
    }
    static void flush(SDL_Aout *) { flushes++; }
    static const SDL_AudioSpec *spec(SDL_Aout *) { return &opened; }

    static SDL_Aout *create(int freq, int channels, bool refuse_all = false)
    {
        grant_freq = freq;
        grant_channels = channels;
        refuse = refuse_all;
        tries.clear();
        flushes = 0;
        SDL_Aout *aout = (SDL_Aout *)calloc(1, sizeof(SDL_Aout));
        aout->open_audio = open;
        aout->flush_audio = flush;
        aout->func_get_audio_spec = spec;
        return aout;
    }
};
int FakeDevice::grant_freq = 0;
int FakeDevice::grant_channels = 0;
bool FakeDevice::refuse = false;
std::vector<std::pair<int, int>> FakeDevice::tries;
int FakeDevice::flushes = 0;
SDL_AudioSpec FakeDevice::opened;

int run_video_thread(void *arg)
{
    return ffp_video_thread((FFPlayer *)arg);
}

// The part of an open medium the decoders work on, built by hand.
struct Medium {
    FFPlayer *ffp = nullptr;
    StreamState *is = nullptr;
    AVFormatContext *ic = nullptr;
    AVFormatContext *dummy = avformat_alloc_context();
    bool video_open = false;
    bool audio_open = false;

    // A stream record standing for one the medium does not have.
    AVStream *fake_stream() { return avformat_new_stream(dummy, NULL); }

    explicit Medium(const std::string &path)
    {
        ffp = ffp_create();
        msg_queue_start(&ffp->msg_queue);
        if (avformat_open_input(&ic, path.c_str(), NULL, NULL) < 0 || avformat_find_stream_info(ic, NULL) < 0) {
            ADD_FAILURE() << "cannot open " << path;
            return;
        }
        is = (StreamState *)av_mallocz(sizeof(StreamState));
        is->ic = ic;
        EXPECT_EQ(packet_queue_init(&is->videoq), 0);
        EXPECT_EQ(packet_queue_init(&is->audioq), 0);
        EXPECT_EQ(frame_queue_init(&is->pictq, &is->videoq, ffp->pictq_size, 1), 0);
        EXPECT_EQ(frame_queue_init(&is->sampq, &is->audioq, SAMPLE_QUEUE_SIZE, 1), 0);
        ffp_clock_init(&is->vidclk, &is->videoq.serial);
        ffp_clock_init(&is->audclk, &is->audioq.serial);
        ffp_clock_init(&is->extclk, &is->extclk.serial);
        is->continue_read_thread = SDL_CreateCond();
        is->play_mutex = SDL_CreateMutex();
        is->position_mutex = SDL_CreateMutex();
        is->position_floor = INT64_MIN;
        is->av_sync_type = ffp->av_sync_type;
        is->audio_volume = SDL_MIX_MAXVOLUME;
        is->audio_clock_serial = -1;
        is->audio_stream = -1;
        is->video_stream = -1;
        is->show_mode = FFP_SHOW_MODE_VIDEO;
        is->max_frame_duration = 10.0;
        ffp->is = is;
    }

    ~Medium()
    {
        if (is) {
            if (video_open) {
                ffp_decoder_abort(&is->viddec, &is->pictq);
                ffp_decoder_destroy(&is->viddec);
            }
            if (audio_open) {
                ffp_decoder_abort(&is->auddec, &is->sampq);
                ffp_decoder_destroy(&is->auddec);
            }
            frame_queue_destroy(&is->pictq);
            frame_queue_destroy(&is->sampq);
            packet_queue_destroy(&is->videoq);
            packet_queue_destroy(&is->audioq);
            swr_free(&is->swr_ctx);
            av_freep(&is->audio_buf1);
            av_channel_layout_uninit(&is->audio_src.ch_layout);
            av_channel_layout_uninit(&is->audio_tgt.ch_layout);
            SDL_DestroyCondP(&is->continue_read_thread);
            SDL_DestroyMutexP(&is->play_mutex);
            SDL_DestroyMutexP(&is->position_mutex);
            av_free(is);
            ffp->is = nullptr;
        }
        avformat_close_input(&ic);
        avformat_free_context(dummy);
        ffp_destroy_p(&ffp);
    }

    // A codec context for the best stream of `type`; opened unless `open` is false.
    AVCodecContext *codec(AVMediaType type, const char *name, bool open, int *index)
    {
        *index = av_find_best_stream(ic, type, -1, -1, NULL, 0);
        if (*index < 0)
            return nullptr;
        AVStream *st = ic->streams[*index];
        AVCodecContext *avctx = avcodec_alloc_context3(NULL);
        EXPECT_GE(avcodec_parameters_to_context(avctx, st->codecpar), 0);
        avctx->pkt_timebase = st->time_base;
        const AVCodec *dec = name ? avcodec_find_decoder_by_name(name) : avcodec_find_decoder(avctx->codec_id);
        if (!dec) {
            avcodec_free_context(&avctx);
            return nullptr;
        }
        avctx->codec_id = dec->id;
        if (open && avcodec_open2(avctx, dec, NULL) < 0) {
            avcodec_free_context(&avctx);
            return nullptr;
        }
        return avctx;
    }

    bool start_video(const char *decoder = nullptr, bool open = true)
    {
        int index = -1;
        AVCodecContext *avctx = codec(AVMEDIA_TYPE_VIDEO, decoder, open, &index);
        if (!avctx)
            return false;
        ffp->vout = SDL_Vout_CreateWin();
        is->video_stream = index;
        is->video_st = ic->streams[index];
        EXPECT_EQ(ffp_decoder_init(&is->viddec, avctx, &is->videoq, is->continue_read_thread), 0);
        video_open = true;
        EXPECT_EQ(ffp_decoder_start(&is->viddec, run_video_thread, ffp, "ff_video_dec"), 0);
        return true;
    }

    // Opens the device the way a stream opening does (at most two channels).
    bool start_audio(bool open = true)
    {
        int index = -1;
        AVCodecContext *avctx = codec(AVMEDIA_TYPE_AUDIO, nullptr, open, &index);
        if (!avctx)
            return false;
        int hw = ffp_audio_open(ffp, &avctx->ch_layout, FFMIN(2, avctx->ch_layout.nb_channels),
                                avctx->sample_rate, &is->audio_tgt);
        EXPECT_GT(hw, 0);
        if (hw <= 0) {
            avcodec_free_context(&avctx);
            return false;
        }
        is->audio_hw_buf_size = hw;
        is->audio_src = is->audio_tgt;
        memset(&is->audio_src.ch_layout, 0, sizeof(AVChannelLayout));
        av_channel_layout_copy(&is->audio_src.ch_layout, &is->audio_tgt.ch_layout);
        is->audio_buf_size = 0;
        is->audio_buf_index = 0;
        is->audio_diff_avg_coef = exp(log(0.01) / AUDIO_DIFF_AVG_NB);
        is->audio_diff_avg_count = 0;
        is->audio_diff_threshold = 2.0 * hw / is->audio_tgt.bytes_per_sec;
        is->audio_stream = index;
        is->audio_st = ic->streams[index];
        EXPECT_EQ(ffp_decoder_init(&is->auddec, avctx, &is->audioq, is->continue_read_thread), 0);
        audio_open = true;
        EXPECT_EQ(ffp_decoder_start(&is->auddec, ffp_audio_thread, ffp, "ff_audio_dec"), 0);
        return true;
    }

    // Plays the read thread's part: every packet of the stream, then the end marker.
    // `edit` may change a packet (by its number in the stream) before it is queued.
    void feed(int stream_index, PacketQueue *q, void (*edit)(int, AVPacket *) = nullptr)
    {
        AVPacket *pkt = av_packet_alloc();
        int number = 0;
        while (av_read_frame(ic, pkt) >= 0) {
            if (pkt->stream_index == stream_index) {
                if (edit)
                    edit(number, pkt);
                number++;
                ASSERT_EQ(packet_queue_put(q, pkt), 0);
            }
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        ASSERT_EQ(packet_queue_put_nullpacket(q, stream_index), 0);
    }

    // Takes every picture as the refresh thread would; their timestamps in order.
    std::vector<double> collect_pictures(int *with_overlay)
    {
        std::vector<double> pts;
        *with_overlay = 0;
        kvtest::waitFor([&] {
            while (frame_queue_nb_remaining(&is->pictq) > 0) {
                QueuedFrame *vp = frame_queue_peek(&is->pictq);
                pts.push_back(vp->pts);
                if (vp->bmp && vp->bmp->w == vp->width && vp->bmp->h == vp->height)
                    (*with_overlay)++;
                frame_queue_next(&is->pictq);
            }
            return FFP_ALOAD(is->viddec.finished) == packet_queue_serial(&is->videoq) &&
                   frame_queue_nb_remaining(&is->pictq) == 0;
        });
        return pts;
    }

    // Pulls decoded sound as the audio callback would, until the decoder has
    // finished and every frame is taken; the device-format bytes.
    std::vector<int16_t> collect_sound()
    {
        std::vector<int16_t> out;
        kvtest::waitFor([&] {
            for (;;) {
                ffp->audio_callback_time = ffp_time_now_us();
                int n = ffp_audio_decode_frame(ffp);
                if (n <= 0)
                    break;
                const int16_t *s = (const int16_t *)is->audio_buf;
                out.insert(out.end(), s, s + n / 2);
            }
            return FFP_ALOAD(is->auddec.finished) == packet_queue_serial(&is->audioq) &&
                   frame_queue_nb_remaining(&is->sampq) == 0;
        });
        return out;
    }

    Msgs messages() { return kvplayertest::takeMessages(&ffp->msg_queue); }

    // Waits until a message of `what` was posted (or the deadline passes);
    // every message taken meanwhile.
    Msgs wait_for(int what)
    {
        Msgs all;
        kvtest::waitFor([&] {
            Msgs m = messages();
            all.insert(all.end(), m.begin(), m.end());
            return std::any_of(m.begin(), m.end(), [&](const std::pair<int, std::pair<int, int>> &x) {
                return x.first == what;
            });
        });
        return all;
    }
};

int count_of(const Msgs &m, int what, int param1)
{
    return (int)std::count_if(m.begin(), m.end(), [&](const std::pair<int, std::pair<int, int>> &x) {
        return x.first == what && x.second.first == param1;
    });
}

int count_of(const Msgs &m, int what)
{
    return (int)std::count_if(m.begin(), m.end(),
                              [&](const std::pair<int, std::pair<int, int>> &x) { return x.first == what; });
}

double rms(const std::vector<int16_t> &s, int channel, int channels, size_t from, size_t to)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = from * channels + channel; i < to * channels && i < s.size(); i += channels) {
        sum += (double)s[i] * s[i];
        n++;
    }
    return n ? sqrt(sum / n) : 0;
}

}  // namespace

TEST(VideoDecoding, PicturesTimestampsAndGopStatistics)
{
    KV_REQUIRE_FIXTURE(path, "ffpdecode/h264_gop30.mp4");
    Medium m(path);
    ASSERT_TRUE(m.start_video());
    m.feed(m.is->video_stream, &m.is->videoq);
    int with_overlay = 0;
    std::vector<double> pts = m.collect_pictures(&with_overlay);

    // 2 s at 30 pictures a second, in presentation order.
    ASSERT_EQ(pts.size(), 60u);
    for (size_t i = 0; i < pts.size(); i++)
        EXPECT_NEAR(pts[i], i / 30.0, 1e-6) << i;
    EXPECT_EQ(with_overlay, 60);

    Msgs msgs = m.messages();
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs[0], (std::pair<int, std::pair<int, int>>{ FFP_MSG_VIDEO_ROTATION_CHANGED, { 0, 0 } }));
    // One GOP measured (the second key frame), 30 packets long.
    EXPECT_EQ(count_of(msgs, FFP_MSG_VIDEO_GOP_SIZE), 1);
    EXPECT_EQ(count_of(msgs, FFP_MSG_VIDEO_GOP_SIZE, 30), 1);
    EXPECT_EQ(m.ffp->gop_length, 30);
    // Each picture slot reports the size when it is first given an overlay.
    EXPECT_GE(count_of(msgs, FFP_MSG_VIDEO_SIZE_CHANGED), 1);
    for (auto &x : msgs)
        if (x.first == FFP_MSG_VIDEO_SIZE_CHANGED)
            EXPECT_EQ(x.second, (std::pair<int, int>{ 160, 120 }));
    // The decode rate is reported every 30th picture.
    EXPECT_EQ(count_of(msgs, FFP_MSG_VIDEO_DECODE_FPS), 2);
    EXPECT_EQ(count_of(msgs, FFP_MSG_ERROR), 0);
    // Every picture feeds the decode-rate sampler (its count stops at capacity - 1).
    // The rate itself can read 0 when the last pictures fall in one millisecond.
    EXPECT_EQ(m.ffp->vdps_sampler.count, m.ffp->vdps_sampler.capacity - 1);
    EXPECT_GE(m.ffp->stat.vdps, 0.0f);
    EXPECT_EQ(FFP_ALOAD(m.is->viddec.first_frame_decoded), 1);
}

TEST(VideoDecoding, SkipCountDropsTheTailOfEachMeasuredGop)
{
    KV_REQUIRE_FIXTURE(path, "ffpdecode/h264_gop30.mp4");
    Medium m(path);
    ffp_set_skip_frames(m.ffp, 5);
    ASSERT_TRUE(m.start_video());
    m.feed(m.is->video_stream, &m.is->videoq);
    int with_overlay = 0;
    std::vector<double> pts = m.collect_pictures(&with_overlay);

    // The first GOP is decoded whole (its length is not known yet); packets
    // 26 to 30 of the second are dropped undecoded.
    ASSERT_EQ(pts.size(), 55u);
    for (int i = 0; i < 30; i++)
        EXPECT_NEAR(pts[i], i / 30.0, 1e-6) << i;
    for (size_t i = 30; i < pts.size(); i++) {
        EXPECT_GE(pts[i], 1.0 - 1e-6);
        EXPECT_GT(pts[i], pts[i - 1]);
    }
    EXPECT_EQ(count_of(m.messages(), FFP_MSG_VIDEO_GOP_SIZE, 30), 1);
    EXPECT_EQ(count_of(m.messages(), FFP_MSG_ERROR), 0);
}

TEST(VideoDecoding, KeyPacketWithAnotherFlagNeitherEndsTheGopNorIsDropped)
{
    KV_REQUIRE_FIXTURE(path, "ffpdecode/h264_gop30.mp4");
    Medium m(path);
    ffp_set_skip_frames(m.ffp, 5);
    ASSERT_TRUE(m.start_video());
    // The second key frame also carries the "trusted" flag.
    m.feed(m.is->video_stream, &m.is->videoq, [](int number, AVPacket *pkt) {
        if (number == 30) {
            ASSERT_EQ(pkt->flags, AV_PKT_FLAG_KEY);
            pkt->flags |= AV_PKT_FLAG_TRUSTED;
        }
    });
    int with_overlay = 0;
    std::vector<double> pts = m.collect_pictures(&with_overlay);
    // The GOP length is never measured (still 300), so nothing is skipped.
    EXPECT_EQ(pts.size(), 60u);
    EXPECT_EQ(count_of(m.messages(), FFP_MSG_VIDEO_GOP_SIZE), 0);
    ffp_decoder_abort(&m.is->viddec, &m.is->pictq);
    EXPECT_EQ(m.ffp->gop_length, 300);
    EXPECT_EQ(m.ffp->packets_since_key, 61);   // 60 pictures and the end marker
}

// A stop resets the GOP accounting from the control thread while the
// decoder counts (the ThreadSanitizer build sees every unordered access).
TEST(VideoDecoding, StopResetsTheGopCountWhileTheDecoderCounts)
{
    KV_REQUIRE_FIXTURE(path, "ffpdecode/h264_gop30.mp4");
    Medium m(path);
    ffp_set_skip_frames(m.ffp, 5);
    ASSERT_TRUE(m.start_video());
    std::atomic<bool> done{false};
    std::atomic<int> stops{0};
    std::thread control([&] {
        while (!done.load()) {
            ffp_stop_l(m.ffp);
            stops++;
            std::this_thread::yield();
        }
    });
    // On a loaded machine the control thread may start late: its first stop
    // is waited for, so at least one reset is certain; the others race the decoder.
    while (stops.load() == 0) std::this_thread::yield();
    m.feed(m.is->video_stream, &m.is->videoq);
    int with_overlay = 0;
    std::vector<double> pts = m.collect_pictures(&with_overlay);
    done = true;
    control.join();
    EXPECT_GT(stops.load(), 0);
    // The resets may come at any packet: at worst the count restarts, so at
    // most the five packets of one GOP tail are dropped, in order.
    EXPECT_GE(pts.size(), 55u);
    EXPECT_LE(pts.size(), 60u);
    for (size_t i = 1; i < pts.size(); i++)
        EXPECT_GT(pts[i], pts[i - 1]) << i;
    EXPECT_EQ(FFP_ALOAD(m.ffp->skip_frames), 0);
}

TEST(VideoDecoding, FrameDropOneDropsEveryOtherLatePicture)
{
    KV_REQUIRE_FIXTURE(path, "ffpdecode/h264_gop30.mp4");
    Medium m(path);
    m.ffp->framedrop = 1;
    // Sound is master and far ahead: every picture is late.
    m.is->audio_st = m.fake_stream();
    ffp_clock_set(&m.is->audclk, 50.0, m.is->audioq.serial);
    ffp_clock_set(&m.is->vidclk, 0.0, 1);
    ASSERT_TRUE(m.start_video());
    m.feed(m.is->video_stream, &m.is->videoq);
    int with_overlay = 0;
    std::vector<double> pts = m.collect_pictures(&with_overlay);
    ffp_decoder_abort(&m.is->viddec, &m.is->pictq);
    // Every late picture is counted; of those, every other one is dropped.
    int late = m.is->frame_drops_early;
    int dropped = 60 - (int)pts.size();
    EXPECT_GT(late, 40);
    EXPECT_GT(dropped, 0);
    EXPECT_NEAR(dropped, late / 2.0, 1.0);
    // Never two drops in a row.
    for (size_t i = 1; i < pts.size(); i++)
        EXPECT_LE(pts[i] - pts[i - 1], 2.0 / 30 + 1e-6) << i;
}

namespace {

// A video output whose overlays are too narrow for the picture, or cannot be
// filled, as a broken or exotic output might give.
struct OddOutput {
    static int created;
    static int freed;
    static int pitch_shortfall;   // the overlay's first pitch is this much below the width
    static int fill_result;
    static uint16_t pitches[8];
    static uint8_t *pixels[8];

    static void free_overlay(SDL_VoutOverlay *overlay)
    {
        freed++;
        memset(overlay, 0x5A, sizeof(*overlay));
        free(overlay);
    }
    static int lock(SDL_VoutOverlay *) { return 0; }
    static int fill(SDL_VoutOverlay *, const AVFrame *) { return fill_result; }
    static SDL_VoutOverlay *create(int width, int height, int, SDL_Vout *)
    {
        created++;
        SDL_VoutOverlay *o = (SDL_VoutOverlay *)calloc(1, sizeof(SDL_VoutOverlay));
        o->w = width;
        o->h = height;
        o->planes = 3;
        o->pitches = pitches;
        o->pixels = pixels;
        pitches[0] = (uint16_t)(width - pitch_shortfall);
        o->free_l = free_overlay;
        o->lock = lock;
        o->unlock = lock;
        o->func_fill_frame = fill;
        return o;
    }
    static SDL_Vout *make(int shortfall, int fill_ret)
    {
        created = freed = 0;
        pitch_shortfall = shortfall;
        fill_result = fill_ret;
        SDL_Vout *vout = (SDL_Vout *)calloc(1, sizeof(SDL_Vout));
        vout->create_overlay = create;
        return vout;
    }
};
int OddOutput::created = 0;
int OddOutput::freed = 0;
int OddOutput::pitch_shortfall = 0;
int OddOutput::fill_result = 0;
uint16_t OddOutput::pitches[8];
uint8_t *OddOutput::pixels[8];

}  // namespace

TEST(VideoDecoding, UnusableOverlayIsFreedAndNeverKeptInItsSlot)
{
    KV_REQUIRE_FIXTURE(path, "ffpdecode/h264_gop30.mp4");
    Medium m(path);
    ASSERT_TRUE(m.start_video());
    SDL_VoutFreeP(&m.ffp->vout);
    m.ffp->vout = OddOutput::make(16, 0);
    m.feed(m.is->video_stream, &m.is->videoq);
    int with_overlay = 0;
    std::vector<double> pts = m.collect_pictures(&with_overlay);
    // No picture without a usable overlay is queued; each try frees its overlay
    // and leaves the slot empty, so nothing freed is ever touched again.
    EXPECT_TRUE(pts.empty());
    ffp_decoder_abort(&m.is->viddec, &m.is->pictq);
    EXPECT_EQ(OddOutput::created, 60);
    EXPECT_EQ(OddOutput::freed, 60);
    for (int i = 0; i < m.is->pictq.max_size; i++)
        EXPECT_EQ(m.is->pictq.queue[i].bmp, nullptr) << i;
    EXPECT_EQ(count_of(m.messages(), FFP_MSG_ERROR), 0);
}

TEST(VideoDecoding, OverlayThatCannotBeFilledPostsAnErrorAndStopsDecoding)
{
    KV_REQUIRE_FIXTURE(path, "ffpdecode/h264_gop30.mp4");
    Medium m(path);
    ASSERT_TRUE(m.start_video());
    SDL_VoutFreeP(&m.ffp->vout);
    m.ffp->vout = OddOutput::make(0, -1);
    m.feed(m.is->video_stream, &m.is->videoq);
    Msgs msgs = m.wait_for(FFP_MSG_ERROR);
    // The decoder thread ends by itself; the process carries on.
    SDL_WaitThread(m.is->viddec.decoder_tid, NULL);
    m.is->viddec.decoder_tid = NULL;
    Msgs later = m.messages();
    msgs.insert(msgs.end(), later.begin(), later.end());
    EXPECT_EQ(count_of(msgs, FFP_MSG_ERROR), 1);
    // A documented parameter, and not the refusal code: another decoder
    // would not help.
    EXPECT_EQ(count_of(msgs, FFP_MSG_ERROR, FFP_ERROR_PLAYBACK_FAILED), 1);
    EXPECT_EQ(frame_queue_nb_remaining(&m.is->pictq), 0);
    EXPECT_EQ(OddOutput::created, 1);
}

TEST(VideoDecoding, QuickSyncRefusalPostsNotSupportedOnce)
{
    KV_REQUIRE_FIXTURE(path, "ffpdecode/h264_gop30.mp4");
    if (!avcodec_find_decoder_by_name("h264_qsv"))
        KV_SKIP_UNAVAILABLE("this FFmpeg build has no h264_qsv decoder");
    Medium m(path);
    if (!m.start_video("h264_qsv"))
        KV_SKIP_UNAVAILABLE("h264_qsv refused to open here (no Quick Sync hardware)");
    m.feed(m.is->video_stream, &m.is->videoq);
    Msgs msgs = m.wait_for(FFP_MSG_ERROR);
    // The decoder thread has ended: nothing more comes however long we wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // negative check: no second error
    Msgs later = m.messages();
    msgs.insert(msgs.end(), later.begin(), later.end());
    EXPECT_EQ(count_of(msgs, FFP_MSG_ERROR), 1);
    EXPECT_EQ(count_of(msgs, FFP_MSG_ERROR, FFP_ERROR_NOT_SUPPORT), 1);
    EXPECT_EQ(frame_queue_nb_remaining(&m.is->pictq), 0);
    EXPECT_EQ(FFP_ALOAD(m.is->viddec.first_frame_decoded), 0);
}

TEST(VideoDecoding, DecoderRefusingWithInvalidArgumentPostsNotSupportedOnce)
{
    KV_REQUIRE_FIXTURE(path, "ffpdecode/h264_gop30.mp4");
    Medium m(path);
    // A context that never opened: FFmpeg answers every packet with EINVAL.
    ASSERT_TRUE(m.start_video(nullptr, false));
    m.feed(m.is->video_stream, &m.is->videoq);
    Msgs msgs = m.wait_for(FFP_MSG_ERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // negative check: no second error
    Msgs later = m.messages();
    msgs.insert(msgs.end(), later.begin(), later.end());
    EXPECT_EQ(count_of(msgs, FFP_MSG_ERROR), 1);
    EXPECT_EQ(count_of(msgs, FFP_MSG_ERROR, FFP_ERROR_NOT_SUPPORT), 1);
}

// The master clock may step back a little between two readings; the
// position given out never does, until a seek lets it go anywhere once.
TEST(Position, OnlyMovesForwardBetweenSeeks)
{
    KV_REQUIRE_FIXTURE(path, "ffpdecode/h264_gop30.mp4");
    Medium m(path);
    m.is->av_sync_type = AV_SYNC_EXTERNAL_CLOCK;
    FFP_ASTORE(m.is->extclk.paused, 1);   // reads exactly what was set
    auto clockAt = [&](double seconds) {
        ffp_clock_set(&m.is->extclk, seconds, FFP_ALOAD(m.is->extclk.serial));
        return ffp_get_current_position_l(m.ffp);
    };
    struct Step {
        double clock;
        bool seek_before;
        int64_t want;
    } steps[] = {
        { 1.000, false, 1000 },
        { 0.984, false, 1000 },   // 16 ms back: held
        { 1.200, false, 1200 },
        { 0.500, false, 1200 },
        { 0.500, true, 500 },     // a seek back is shown
        { 0.490, false, 500 },
        { 2.000, true, 2000 },    // and a seek forward
        { 1.999, false, 2000 },
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.clock);
        if (st.seek_before)
            ffp_position_restart(m.is);
        EXPECT_EQ(clockAt(st.clock), st.want);
    }
}

TEST(AudioDecoding, ResamplesToTheDeviceFormatKeepingStreamTime)
{
    KV_REQUIRE_FIXTURE(path, "ffpdecode/aac_22050.m4a");
    Medium m(path);
    m.ffp->aout = FakeDevice::create(44100, 2);   // the device insists on 44100 Hz stereo
    ASSERT_TRUE(m.start_audio());
    ASSERT_EQ(FakeDevice::tries.size(), 1u);
    EXPECT_EQ(FakeDevice::tries[0], (std::pair<int, int>{ 1, 22050 }));
    EXPECT_EQ(m.is->audio_tgt.freq, 44100);
    EXPECT_EQ(m.is->audio_tgt.channels, 2);
    EXPECT_EQ(m.is->audio_tgt.fmt, AV_SAMPLE_FMT_S16);
    EXPECT_EQ(m.is->audio_tgt.bytes_per_sec, 44100 * 4);
    EXPECT_EQ(m.is->audio_tgt.ch_layout.nb_channels, 2);

    m.feed(m.is->audio_stream, &m.is->audioq);
    std::vector<int16_t> pcm = m.collect_sound();
    size_t frames = pcm.size() / 2;
    // One second of 22050 Hz sound becomes about 44100 stereo sample frames.
    EXPECT_NEAR((double)frames, 44100.0, 2048.0);
    ASSERT_GT(frames, 30000u);

    // Mono spread to both channels; 440 Hz still 440 Hz at the new rate.
    size_t differing = 0;
    for (size_t i = 0; i < frames; i++)
        differing += pcm[2 * i] != pcm[2 * i + 1];
    EXPECT_EQ(differing, 0u);
    int crossings = 0;
    for (size_t i = 11025; i < 11025 + 22050; i++)
        crossings += pcm[2 * (i - 1)] < 0 && pcm[2 * i] >= 0;
    EXPECT_NEAR(crossings / 0.5, 440.0, 6.0);
    // The tone's level (peak 4096) reaches both sides at -3 dB.
    EXPECT_NEAR(rms(pcm, 0, 2, 11025, 33075), 4096 / sqrt(2.0) / sqrt(2.0), 300.0);

    // The clock runs in stream time: about one second, not two.
    EXPECT_NEAR(m.is->audio_clock, 1.0, 0.1);
    EXPECT_EQ(m.is->audio_clock_serial, packet_queue_serial(&m.is->audioq));
    Msgs msgs = m.messages();
    EXPECT_EQ(count_of(msgs, FFP_MSG_AUDIO_RENDERING_START), 1);
    EXPECT_EQ(count_of(msgs, FFP_MSG_ERROR), 0);
}

TEST(AudioDecoding, FiveOneIsDownmixedWithTheCentreLeftOut)
{
    KV_REQUIRE_FIXTURE(left_path, "ffpdecode/aac_51_left.m4a");
    KV_REQUIRE_FIXTURE(centre_path, "ffpdecode/aac_51_centre.m4a");

    std::vector<int16_t> left_pcm, centre_pcm;
    for (int pass = 0; pass < 2; pass++) {
        Medium m(pass == 0 ? left_path : centre_path);
        m.ffp->aout = FakeDevice::create(0, 0);   // grants what is asked
        ASSERT_TRUE(m.start_audio());
        // The six channels are capped at two for the device.
        ASSERT_EQ(FakeDevice::tries.size(), 1u);
        EXPECT_EQ(FakeDevice::tries[0], (std::pair<int, int>{ 2, 48000 }));
        m.feed(m.is->audio_stream, &m.is->audioq);
        std::vector<int16_t> pcm = m.collect_sound();
        ASSERT_NE(m.is->swr_ctx, nullptr);
        EXPECT_EQ(m.is->audio_src.channels, 6);
        AVChannelLayout back = AV_CHANNEL_LAYOUT_5POINT1_BACK;
        EXPECT_EQ(av_channel_layout_compare(&m.is->audio_src.ch_layout, &back), 0);
        EXPECT_NEAR((double)pcm.size() / 2, 48000.0, 2048.0);
        (pass == 0 ? left_pcm : centre_pcm) = pcm;
    }
    size_t from = 4800, to = 43200;
    double left_l = rms(left_pcm, 0, 2, from, to);
    double left_r = rms(left_pcm, 1, 2, from, to);
    double centre_l = rms(centre_pcm, 0, 2, from, to);
    double centre_r = rms(centre_pcm, 1, 2, from, to);
    // Front left lands on the left only.
    EXPECT_GT(left_l, 2000.0);
    EXPECT_LT(left_r, left_l * 0.05);
    // The centre is mixed in at level 0.0: nothing of it reaches either side.
    EXPECT_LT(centre_l, left_l * 0.01);
    EXPECT_LT(centre_r, left_l * 0.01);
}

TEST(AudioDecoding, CallbackFillsTheBufferSetsTheClockAndSilencesAfterASeek)
{
    KV_REQUIRE_FIXTURE(path, "ffpdecode/aac_22050.m4a");
    Medium m(path);
    m.ffp->aout = FakeDevice::create(44100, 2);
    ASSERT_TRUE(m.start_audio());
    m.feed(m.is->audio_stream, &m.is->audioq);

    // Pull 0.25 s through the callback, 4096 bytes at a time.
    // Filled with full-scale samples first, which the quiet tone never reaches.
    std::vector<int16_t> samples(2048);
    uint8_t *bytes = (uint8_t *)samples.data();
    const int len = (int)(samples.size() * sizeof(int16_t));
    size_t loud = 0;
    long unwritten = 0;
    kvtest::waitFor([&] {
        std::fill(samples.begin(), samples.end(), INT16_MAX);
        ffp_sdl_audio_callback(m.ffp, bytes, len);
        for (size_t i = 0; i < samples.size(); i += 2)
            loud += abs(samples[i]) > 100;
        unwritten = std::count(samples.begin(), samples.end(), INT16_MAX);
        return unwritten > 0 || loud >= 44100 / 4;
    });
    ASSERT_EQ(unwritten, 0);   // every callback wrote all it was given
    ASSERT_GE(loud, 44100u / 4);
    double clock = ffp_clock_get(&m.is->audclk);
    ASSERT_FALSE(isnan(clock));
    EXPECT_GT(clock, 0.1);
    EXPECT_LT(clock, 1.1);
    EXPECT_EQ(m.is->audio_write_buf_size, (int)m.is->audio_buf_size - m.is->audio_buf_index);

    // A seek raised the queue's serial before the decoder saw it: silence and a flush.
    // (Callbacks that ran before the decoder took its first packet flushed
    // too; only this one is counted.)
    ffp_decoder_abort(&m.is->auddec, &m.is->sampq);
    FakeDevice::flushes = 0;
    FFP_ASTORE(m.is->audioq.serial, m.is->audioq.serial + 1);
    std::fill(samples.begin(), samples.end(), INT16_MAX);
    ffp_sdl_audio_callback(m.ffp, bytes, len);
    EXPECT_EQ(std::count(samples.begin(), samples.end(), 0), (long)samples.size());
    EXPECT_EQ(FakeDevice::flushes, 1);
    EXPECT_TRUE(isnan(ffp_clock_get(&m.is->audclk)));

    // Without an open medium the callback plays silence.
    std::fill(samples.begin(), samples.end(), INT16_MAX);
    ffp_sdl_audio_callback(NULL, bytes, len);
    EXPECT_EQ(std::count(samples.begin(), samples.end(), 0), (long)samples.size());
}

// Sound waits for the first picture to be on screen, however long it takes:
// started early, it would run the playback clock ahead of the pictures. A
// video that ends without a picture, or the option off, holds nothing back.
TEST(AudioDecoding, SoundWaitsForTheFirstPictureShown)
{
    KV_REQUIRE_FIXTURE(path, "ffpdecode/aac_22050.m4a");
    enum Release { PICTURE_SHOWN, VIDEO_ENDED_WITHOUT_PICTURE, OPTION_OFF };
    for (Release release : { PICTURE_SHOWN, VIDEO_ENDED_WITHOUT_PICTURE, OPTION_OFF }) {
        SCOPED_TRACE(release);
        static int64_t tick = 0;
        tick = 500000;
        SDL_SetTickSource([]() -> int64_t { return tick; });
        {
            Medium m(path);
            m.ffp->aout = FakeDevice::create(44100, 2);
            ASSERT_TRUE(m.start_audio());
            // A video stream whose first picture is not shown yet.
            m.is->video_st = m.fake_stream();
            packet_queue_start(&m.is->videoq);
            m.ffp->sync_av_start = release != OPTION_OFF;
            m.feed(m.is->audio_stream, &m.is->audioq);
            // The decoder has filled the sample queue.
            EXPECT_TRUE(kvtest::waitFor([&] { return frame_queue_nb_remaining(&m.is->sampq) >= 3; }));

            if (release != OPTION_OFF) {
                // Far beyond any start window: still waiting, clock unset.
                tick += 10000;
                m.ffp->audio_callback_time = ffp_time_now_us();
                EXPECT_EQ(ffp_audio_decode_frame(m.ffp), -1);
                EXPECT_TRUE(isnan(ffp_clock_get(&m.is->audclk)));
            }
            if (release == PICTURE_SHOWN)
                FFP_ASTORE(m.ffp->first_video_frame_rendered, 1);
            if (release == VIDEO_ENDED_WITHOUT_PICTURE)
                FFP_ASTORE(m.is->viddec.finished, packet_queue_serial(&m.is->videoq));
            m.ffp->audio_callback_time = ffp_time_now_us();
            EXPECT_GT(ffp_audio_decode_frame(m.ffp), 0);
            m.is->video_st = nullptr;
        }
        SDL_SetTickSource(NULL);
    }
}

TEST(AudioDecoding, RefusingAudioDecoderNeverPostsTheVideoRefusalCode)
{
    KV_REQUIRE_FIXTURE(path, "ffpdecode/aac_22050.m4a");
    Medium m(path);
    m.ffp->aout = FakeDevice::create(0, 0);
    // A context that never opened refuses every packet with EINVAL.
    ASSERT_TRUE(m.start_audio(false));
    m.feed(m.is->audio_stream, &m.is->audioq);
    // The audio thread ends on its own; nothing decodes.
    SDL_WaitThread(m.is->auddec.decoder_tid, NULL);
    m.is->auddec.decoder_tid = NULL;
    Msgs msgs = m.messages();
    EXPECT_EQ(count_of(msgs, FFP_MSG_ERROR), 0);
    EXPECT_EQ(frame_queue_nb_remaining(&m.is->sampq), 0);
}

TEST(AudioDevice, FallbackOrderOfChannelsAndRates)
{
    struct Case { int channels; int rate; std::vector<std::pair<int, int>> tries; };
    const Case cases[] = {
        { 2, 48000, { { 2, 48000 }, { 1, 48000 }, { 2, 44100 }, { 1, 44100 } } },
        { 2, 44100, { { 2, 44100 }, { 1, 44100 } } },
        { 6, 48000, { { 6, 48000 }, { 4, 48000 }, { 2, 48000 }, { 1, 48000 },
                      { 6, 44100 }, { 4, 44100 }, { 2, 44100 }, { 1, 44100 } } },
        { 1, 22050, { { 1, 22050 } } },
    };
    for (const Case &c : cases) {
        FFPlayer *ffp = ffp_create();
        msg_queue_start(&ffp->msg_queue);
        ffp->aout = FakeDevice::create(0, 0, true);
        AudioFormatParams params;
        memset(&params, 0, sizeof(params));
        AVChannelLayout layout;
        av_channel_layout_default(&layout, c.channels);
        EXPECT_EQ(ffp_audio_open(ffp, &layout, c.channels, c.rate, &params), -1);
        EXPECT_EQ(FakeDevice::tries, c.tries) << c.channels << " @ " << c.rate;
        // A sound device failure is no decoder refusal: nothing is posted.
        Message msg;
        while (msg_queue_get(&ffp->msg_queue, &msg, 0) == 1)
            EXPECT_EQ(msg.what, FFP_MSG_FLUSH);
        av_channel_layout_uninit(&layout);
        ffp_destroy_p(&ffp);
    }

    // Invalid requests never reach the device; a granted format sets the latency.
    FFPlayer *ffp = ffp_create();
    ffp->aout = FakeDevice::create(0, 0);
    AudioFormatParams params;
    memset(&params, 0, sizeof(params));
    EXPECT_EQ(ffp_audio_open(ffp, NULL, 0, 44100, &params), -1);
    EXPECT_EQ(ffp_audio_open(ffp, NULL, 2, 0, &params), -1);
    EXPECT_TRUE(FakeDevice::tries.empty());
    int hw = ffp_audio_open(ffp, NULL, 2, 48000, &params);
    // 48000 / 30 callbacks: 1600 -> 2 << 10 = 2048 sample frames of 4 bytes.
    EXPECT_EQ(hw, 8192);
    EXPECT_EQ(FakeDevice::opened.samples, 2048);
    EXPECT_EQ(params.frame_size, 4);
    EXPECT_EQ(params.bytes_per_sec, 192000);
    EXPECT_NEAR(SDL_AoutGetLatencySeconds(ffp->aout), 2.0 * 8192 / 192000, 1e-12);
    av_channel_layout_uninit(&params.ch_layout);
    ffp_destroy_p(&ffp);
}
