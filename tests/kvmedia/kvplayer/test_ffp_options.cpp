// The player record's option class, dictionaries, properties and the small
// operations around them.
#include <gtest/gtest.h>

#include <math.h>

#include <mutex>
#include <string>
#include <vector>

#include "kvmedia/kvplayer/ffplayer.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Collects FFmpeg log lines (the core logs through FFmpeg's log).
struct LogCapture {
    // FFmpeg's log callback is a plain function pointer, so the collected lines live in static
    // members and are shared by all instances. Keep only one capture alive at a time: a second one
    // would empty the first one's lines.
    static std::mutex mutex;
    static std::vector<std::pair<int, std::string>> lines;
    // The context pointer is ignored, so the stored text is the bare message without the prefix
    // FFmpeg's default callback may add. Expected strings in the tests therefore start directly
    // with the message.
    static void callback(void *, int level, const char *fmt, va_list vl)
    {
        // Formatting happens before the lock is taken. vsnprintf cuts a message off after 1023
        // characters, so a longer expected text would not match.
        char buf[1024];
        vsnprintf(buf, sizeof(buf), fmt, vl);
        std::lock_guard<std::mutex> lock(mutex);
        lines.emplace_back(level, buf);
    }
    // FFmpeg leaves filtering by level to the callback, and this callback does none, so lines of
    // every level are stored. Clearing the list first keeps lines of an earlier test out of the
    // counts.
    LogCapture()
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
        av_log_set_level(AV_LOG_TRACE);
        av_log_set_callback(callback);
    }
    // Restores FFmpeg's stock callback and level, not whatever was set before the capture began.
    ~LogCapture()
    {
        av_log_set_callback(av_log_default_callback);
        av_log_set_level(AV_LOG_INFO);
    }
    // Counts exact matches of both level and whole text, including the trailing newline that the
    // log call carries. Comparing the count with 1 also catches a message logged twice.
    int count(int level, const std::string &text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (auto &l : lines)
            if (l.first == level && l.second == text)
                n++;
        return n;
    }
};
// Static data members that are not inline need one definition outside the class.
std::mutex LogCapture::mutex;
std::vector<std::pair<int, std::string>> LogCapture::lines;

// Owns one player per test or per case. The destructor also runs when an ASSERT macro returns
// early, so a failed test still destroys its player.
struct Player {
    FFPlayer *ffp = ffp_create();
    ~Player() { ffp_destroy_p(&ffp); }
};

// Reads an option through the AVOption API by name instead of through the struct field, so it also
// checks that the name leads to the right field. If the lookup fails, the expectation reports the
// name and the marker value -12345 comes back, which no test expects.
int64_t opt_int(FFPlayer *ffp, const char *name)
{
    int64_t v = -12345;
    EXPECT_GE(av_opt_get_int(ffp, name, 0, &v), 0) << name;
    return v;
}

// Packs four characters with the first in the lowest byte: "RV32" gives 0x32335652, which is
// 842225234. The cast to uint8_t comes first so that a character above 127 is not sign-extended
// into the higher bytes.
uint32_t fourcc(const char *s)
{
    return (uint32_t)(uint8_t)s[0] | (uint32_t)(uint8_t)s[1] << 8 | (uint32_t)(uint8_t)s[2] << 16 |
           (uint32_t)(uint8_t)s[3] << 24;
}

}  // namespace

TEST(FFPlayerOptions, ClassTableMatchesNamesTypesDefaultsAndRanges)
{
    Player p;
    ASSERT_NE(p.ffp, nullptr);
    // The AVOption API requires the first member of an object to be a pointer to its AVClass.
    // Reading it through the cast checks that layout, which the option calls in these tests depend
    // on.
    const AVClass *cls = *(const AVClass **)p.ffp;
    ASSERT_NE(cls, nullptr);
    EXPECT_STREQ(cls->class_name, "FFPlayer");
    EXPECT_STREQ(cls->item_name(p.ffp), "FFPlayer");

    // The limits are doubles because AVOption stores them that way. One int64_t default is enough,
    // since both INT and INT64 options keep their default in default_val.i64.
    struct Row { const char *name; AVOptionType type; int64_t def; double min, max; const char *help; };
    // Both 32-bit limits are exactly representable as doubles, so the range checks below can
    // compare with plain equality.
    const double I32MIN = -2147483648.0, I32MAX = 2147483647.0;
    const Row rows[] = {
        { "an", AV_OPT_TYPE_INT, 0, 0, 1, "disable audio" },
        { "vn", AV_OPT_TYPE_INT, 0, 0, 1, "disable video" },
        { "nodisp", AV_OPT_TYPE_INT, 0, 0, 1, "disable graphical display" },
        { "fast", AV_OPT_TYPE_INT, 0, 0, 1, "non spec compliant optimizations" },
        { "loop", AV_OPT_TYPE_INT, 1, I32MIN, I32MAX, "set number of times the playback shall be looped" },
        { "infbuf", AV_OPT_TYPE_INT, 0, 0, 1, "don't limit the input buffer size (useful with realtime streams)" },
        { "framedrop", AV_OPT_TYPE_INT, 0, -1, 120, "drop frames when cpu is too slow" },
        { "seek-at-start", AV_OPT_TYPE_INT64, 0, 0, I32MAX, "set offset of player should be seeked" },
        { "rdftspeed", AV_OPT_TYPE_INT, 0, 0, I32MAX, "rdft speed, in msecs" },
        { "max-fps", AV_OPT_TYPE_INT, 31, 0, 121, "drop frames in video whose fps is greater than max-fps" },
        { "limit_packets", AV_OPT_TYPE_INT, 0, 0, 200, "limit_packets" },
        { "overlay-format", AV_OPT_TYPE_INT, 842225234, I32MIN, I32MAX, "fourcc of overlay format" },
        { "start-on-prepared", AV_OPT_TYPE_INT, 1, 0, 1, "automatically start playing on prepared" },
        { "video-pictq-size", AV_OPT_TYPE_INT, 3, 3, 16, "max picture queue frame count" },
        { "max-buffer-size", AV_OPT_TYPE_INT, 15728640, 0, 15728640, "max buffer size should be pre-read" },
        { "min-frames", AV_OPT_TYPE_INT, 50000, 5, 50000, "minimal frames to stop pre-reading" },
        { "first-high-water-mark-ms", AV_OPT_TYPE_INT, 100, 100, 5000, "first chance to wakeup read_thread" },
        { "next-high-water-mark-ms", AV_OPT_TYPE_INT, 1000, 100, 5000, "second chance to wakeup read_thread" },
        { "last-high-water-mark-ms", AV_OPT_TYPE_INT, 5000, 100, 5000, "last chance to wakeup read_thread" },
        { "packet-buffering", AV_OPT_TYPE_INT, 1, 0, 1, "pause output until enough packets have been read after stalling" },
        { "sync-av-start", AV_OPT_TYPE_INT, 1, 0, 1, "synchronise a/v start time" },
        { "no-time-adjust", AV_OPT_TYPE_INT, 0, 0, 1, "return player's real time from the media stream instead of the adjusted time" },
        { "videotoolbox", AV_OPT_TYPE_INT, 0, 0, 1, "VideoToolbox: enable" },
        { "videotoolbox-max-frame-width", AV_OPT_TYPE_INT, 0, 0, I32MAX, "VideoToolbox: max width of output frame" },
        { "videotoolbox-async", AV_OPT_TYPE_INT, 0, 0, 1, "VideoToolbox: use kVTDecodeFrame_EnableAsynchronousDecompression()" },
        { "videotoolbox-wait-async", AV_OPT_TYPE_INT, 1, 0, 1, "VideoToolbox: call VTDecompressionSessionWaitForAsynchronousFrames()" },
        { "mediacodec", AV_OPT_TYPE_INT, 0, 0, 1, "MediaCodec: enable H264 (deprecated by 'mediacodec-avc')" },
        { "mediacodec-auto-rotate", AV_OPT_TYPE_INT, 0, 0, 1, "MediaCodec: auto rotate frame depending on meta" },
        { "mediacodec-all-videos", AV_OPT_TYPE_INT, 0, 0, 1, "MediaCodec: enable all videos" },
        { "mediacodec-avc", AV_OPT_TYPE_INT, 0, 0, 1, "MediaCodec: enable H264" },
        { "mediacodec-hevc", AV_OPT_TYPE_INT, 0, 0, 1, "MediaCodec: enable HEVC" },
        { "mediacodec-mpeg2", AV_OPT_TYPE_INT, 0, 0, 1, "MediaCodec: enable MPEG2VIDEO" },
        { "mediacodec-mpeg4", AV_OPT_TYPE_INT, 0, 0, 1, "MediaCodec: enable MPEG4" },
        { "mediacodec-handle-resolution-change", AV_OPT_TYPE_INT, 0, 0, 1, "MediaCodec: handle resolution change automatically" },
        { "opensles", AV_OPT_TYPE_INT, 0, 0, 1, "OpenSL ES: enable" },
    };
    for (const Row &r : rows) {
        // With a NULL unit, av_opt_find skips named constants and finds only real options.
        const AVOption *o = av_opt_find(p.ffp, r.name, NULL, 0, 0);
        ASSERT_NE(o, nullptr) << r.name;
        EXPECT_EQ(o->type, r.type) << r.name;
        EXPECT_EQ(o->default_val.i64, r.def) << r.name;
        EXPECT_EQ(o->min, r.min) << r.name;
        EXPECT_EQ(o->max, r.max) << r.name;
        EXPECT_STREQ(o->help, r.help) << r.name;
        EXPECT_TRUE(o->flags & AV_OPT_FLAG_DECODING_PARAM) << r.name;
        // The checks above read the declared table; this one reads the live object, so it fails if
        // creating the player did not apply the default or changed it afterwards.
        EXPECT_EQ(opt_int(p.ffp, r.name), r.def) << r.name;
    }
    // Checked apart from the rows because a string option has no integer default or numeric range
    // to compare.
    const AVOption *iformat = av_opt_find(p.ffp, "iformat", NULL, 0, 0);
    ASSERT_NE(iformat, nullptr);
    EXPECT_EQ(iformat->type, AV_OPT_TYPE_STRING);
    EXPECT_STREQ(iformat->help, "force format");

    // The fourcc constants of "overlay-format".
    const char *consts[][2] = { { "fcc-_es2", "_ES2" }, { "fcc-i420", "I420" }, { "fcc-yv12", "YV12" },
                                { "fcc-rv16", "RV16" }, { "fcc-rv24", "RV24" }, { "fcc-rv32", "RV32" } };
    for (auto &c : consts) {
        // Constants are found only when their unit is given. The unit "overlay-format" is what
        // ties these names to the option, so that a value such as "fcc-i420" can be parsed for it.
        const AVOption *o = av_opt_find(p.ffp, c[0], "overlay-format", 0, 0);
        ASSERT_NE(o, nullptr) << c[0];
        EXPECT_EQ(o->type, AV_OPT_TYPE_CONST);
        EXPECT_EQ((uint32_t)o->default_val.i64, fourcc(c[1])) << c[0];
    }
    // Ties the decimal default in the row table to its fourcc: the player starts with RV32.
    EXPECT_EQ(842225234u, fourcc("RV32"));
}

TEST(FFPlayerOptions, CreateStartsFromTheOptionDefaults)
{
    Player p;
    FFPlayer *ffp = p.ffp;
    // fast and infbuf come from the option table alone.
    EXPECT_EQ(ffp->fast, 0);
    EXPECT_EQ(ffp->infinite_buffer, 0);
    // This field, like decoder_reorder_pts and show_mode below, has no row in the option table
    // above, so its starting value is pinned here.
    EXPECT_EQ(ffp->seek_by_bytes, -1);
    EXPECT_EQ(ffp->decoder_reorder_pts, -1);
    EXPECT_EQ(ffp->loop, 1);
    EXPECT_EQ(ffp->show_mode, -1);
    // This is a separate field from the integer rdftspeed_ms, which is what the "rdftspeed" option
    // writes.
    EXPECT_DOUBLE_EQ(ffp->rdftspeed, 0.02);
    // AV_NOPTS_VALUE stands for "no start time", because 0 would be a valid time.
    EXPECT_EQ(ffp->start_time, AV_NOPTS_VALUE);
    EXPECT_EQ(ffp->overlay_format, fourcc("RV32"));
    EXPECT_EQ(ffp->pictq_size, 3);
    EXPECT_EQ(ffp->max_fps, 31);
    EXPECT_FLOAT_EQ(ffp->pf_playback_rate, 1.0f);
    // ffp_stop_l returns gop_length and skip_frames to these same values, so the stop test further
    // down has to change along with them.
    EXPECT_EQ(ffp->gop_length, 300);
    EXPECT_EQ(ffp->skip_frames, 0);
    EXPECT_EQ(ffp->dcc.min_frames, 50000);
    EXPECT_EQ(ffp->dcc.max_buffer_size, 15728640);
    EXPECT_EQ(ffp->dcc.high_water_mark_in_bytes, 262144);
    EXPECT_EQ(ffp->dcc.first_high_water_mark_in_ms, 100);
    EXPECT_EQ(ffp->dcc.next_high_water_mark_in_ms, 1000);
    EXPECT_EQ(ffp->dcc.last_high_water_mark_in_ms, 5000);
    // The current mark starts at the first mark, 100, and not at the next one, 1000, or the last
    // one, 5000.
    EXPECT_EQ(ffp->dcc.current_high_water_mark_in_ms, 100);
    EXPECT_EQ(ffp->stat.tcp_read_sampler.sample_range, 2000);
    EXPECT_NE(ffp->meta, nullptr);
    EXPECT_EQ(ffp->is, nullptr);
}

TEST(FFPlayerOptions, PlayerDictionaryAppliesWithinRangesAndKeepsForeignKeys)
{
    // The name read back can differ from the name set. Setting "mediacodec" and reading
    // "mediacodec-avc" shows that the deprecated name still switches on the newer option.
    struct Case { const char *name; const char *value; const char *read_back; int64_t expected; };
    // Out-of-range values are refused; the field keeps its default.
    const Case cases[] = {
        { "limit_packets", "200", "limit_packets", 200 },
        { "limit_packets", "201", "limit_packets", 0 },
        { "video-pictq-size", "2", "video-pictq-size", 3 },
        { "video-pictq-size", "16", "video-pictq-size", 16 },
        { "max-fps", "-1", "max-fps", 31 },
        { "framedrop", "-1", "framedrop", -1 },
        { "framedrop", "121", "framedrop", 0 },
        { "overlay-format", "fcc-i420", "overlay-format", (int64_t)fourcc("I420") },
        { "overlay-format", "fcc-_es2", "overlay-format", (int64_t)fourcc("_ES2") },
        { "seek-at-start", "2147483647", "seek-at-start", 2147483647 },
        { "loop", "0", "loop", 0 },
        { "min-frames", "4", "min-frames", 50000 },
        { "first-high-water-mark-ms", "99", "first-high-water-mark-ms", 100 },
        { "mediacodec", "1", "mediacodec-avc", 1 },
    };
    for (const Case &c : cases) {
        // Each case needs a fresh player. With a shared one, the refused "limit_packets" value 201
        // would read back the 200 of the case before it and not the default.
        Player p;
        ffp_set_option(p.ffp, FFP_OPT_CATEGORY_PLAYER, c.name, c.value);
        // The foreign key goes in after the case's own key, so the out-of-range rows also show
        // that a refused value does not cost the entries behind it.
        ffp_set_option(p.ffp, FFP_OPT_CATEGORY_PLAYER, "kavo_show_statistics", "TRUE");
        // ffp_set_option only files the text in a dictionary; this call carries the player
        // dictionary over into the option fields.
        ffp_apply_player_options(p.ffp);
        EXPECT_EQ(opt_int(p.ffp, c.read_back), c.expected) << c.name << "=" << c.value;
        // Matched entries leave the dictionary, foreign keys stay for the core.
        EXPECT_EQ(av_dict_get(p.ffp->player_opts, c.name, NULL, 0), nullptr) << c.name;
        AVDictionaryEntry *e = av_dict_get(p.ffp->player_opts, "kavo_show_statistics", NULL, 0);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->value, "TRUE");
        // The similar name must not be taken for this field: the key is left alone, not
        // interpreted.
        EXPECT_EQ(p.ffp->show_statistics, 0);
    }

    // "rdftspeed" is an integer option: the double interval is left alone.
    Player p;
    ffp_set_option_int(p.ffp, FFP_OPT_CATEGORY_PLAYER, "rdftspeed", 40);
    ffp_set_option(p.ffp, FFP_OPT_CATEGORY_PLAYER, "iformat", "mpegts");
    ffp_apply_player_options(p.ffp);
    // The 40 arrives unscaled in the integer field. Had it been converted to seconds for the
    // double, the next check would see 0.04 instead of 0.02.
    EXPECT_EQ(p.ffp->rdftspeed_ms, 40);
    EXPECT_DOUBLE_EQ(p.ffp->rdftspeed, 0.02);
    ASSERT_NE(p.ffp->iformat_name, nullptr);
    EXPECT_STREQ(p.ffp->iformat_name, "mpegts");
}

TEST(FFPlayerOptions, CategoriesMapToTheirDictionaries)
{
    Player p;
    FFPlayer *ffp = p.ffp;
    // Plain numbers are used here instead of the category names, so renumbering a category fails
    // the test. The function returns the address of the dictionary pointer, because av_dict_set
    // may allocate the dictionary and store a new pointer there.
    EXPECT_EQ(ffp_get_opt_dict(ffp, 1), &ffp->format_opts);
    EXPECT_EQ(ffp_get_opt_dict(ffp, 2), &ffp->codec_opts);
    EXPECT_EQ(ffp_get_opt_dict(ffp, 3), &ffp->sws_dict);
    EXPECT_EQ(ffp_get_opt_dict(ffp, 4), &ffp->player_opts);
    EXPECT_EQ(ffp_get_opt_dict(ffp, 5), &ffp->swr_opts);

    ffp_set_option(ffp, FFP_OPT_CATEGORY_FORMAT, "rtsp_transport", "udp");
    ffp_set_option_int(ffp, FFP_OPT_CATEGORY_CODEC, "threads", 4);
    EXPECT_STREQ(av_dict_get(ffp->format_opts, "rtsp_transport", NULL, 0)->value, "udp");
    // AVDictionary holds only strings, so the integer setter stores its value as decimal text.
    EXPECT_STREQ(av_dict_get(ffp->codec_opts, "threads", NULL, 0)->value, "4");

    LogCapture log;
    // 6 lies just past the last valid category. The call must log one error and drop the option,
    // which the loop below confirms by looking in all five dictionaries; av_dict_get accepts a
    // NULL dictionary, so unused ones need no special case.
    ffp_set_option(ffp, 6, "lost", "1");
    EXPECT_EQ(log.count(AV_LOG_ERROR, "unknown option category 6\n"), 1);
    for (AVDictionary *d : { ffp->format_opts, ffp->codec_opts, ffp->sws_dict, ffp->player_opts, ffp->swr_opts })
        EXPECT_EQ(av_dict_get(d, "lost", NULL, 0), nullptr);
}

TEST(FFPlayerProperties, TablesAnswerFieldsAndDefaults)
{
    Player p;
    FFPlayer *ffp = p.ffp;
    // The cache and buffer figures all differ, so a property id wired to the wrong field, such as
    // audio for video, shows up as a wrong number.
    ffp->stat.vdps = 24.5f;
    ffp->stat.vfps = 23.5f;
    ffp->stat.avdelay = 0.04f;
    ffp->stat.avdiff = -0.01f;
    ffp->stat.vdec_type = 1;
    // The order in the braces is duration, bytes, packets, as the three cached properties read it
    // back below.
    ffp->stat.video_cache = { 1200, 5000, 30 };
    ffp->stat.audio_cache = { 1100, 4000, 40 };
    ffp->stat.bit_rate = 800000;
    ffp->stat.buf_backwards = 7;
    ffp->stat.buf_forwards = 8;
    ffp->stat.buf_capacity = 9;
    ffp->stat.latest_seek_load_duration = 321;

    // The last argument is returned when there is no answer. No field set above holds -1, so a
    // lookup that falls through to the default is noticed.
    EXPECT_FLOAT_EQ(ffp_get_property_float(ffp, FFP_PROP_FLOAT_VIDEO_DECODE_FRAMES_PER_SECOND, -1), 24.5f);
    EXPECT_FLOAT_EQ(ffp_get_property_float(ffp, FFP_PROP_FLOAT_VIDEO_OUTPUT_FRAMES_PER_SECOND, -1), 23.5f);
    EXPECT_FLOAT_EQ(ffp_get_property_float(ffp, FFP_PROP_FLOAT_PLAYBACK_RATE, -1), 1.0f);
    EXPECT_FLOAT_EQ(ffp_get_property_float(ffp, FFP_PROP_FLOAT_AVDELAY, -1), 0.04f);
    EXPECT_FLOAT_EQ(ffp_get_property_float(ffp, FFP_PROP_FLOAT_AVDIFF, -1), -0.01f);
    EXPECT_FLOAT_EQ(ffp_get_property_float(ffp, 10006, -7.5f), -7.5f);  // no such id
    EXPECT_FLOAT_EQ(ffp_get_property_float(NULL, FFP_PROP_FLOAT_VIDEO_DECODE_FRAMES_PER_SECOND, 3.0f), 3.0f);

    // The second number is the expected answer when -77 is passed as the default. The 0 for the
    // TCP speed is thus a real answer, from a sampler that has seen no bytes yet, and not a
    // missing property.
    const std::pair<int, int64_t> int_rows[] = {
        // No medium open: the caller's default.
        { FFP_PROP_INT64_SELECTED_VIDEO_STREAM, -77 },
        { FFP_PROP_INT64_SELECTED_AUDIO_STREAM, -77 },
        { FFP_PROP_INT64_VIDEO_DECODER, 1 },
        { FFP_PROP_INT64_AUDIO_DECODER, 1 },
        { FFP_PROP_INT64_VIDEO_CACHED_DURATION, 1200 },
        { FFP_PROP_INT64_AUDIO_CACHED_DURATION, 1100 },
        { FFP_PROP_INT64_VIDEO_CACHED_BYTES, 5000 },
        { FFP_PROP_INT64_AUDIO_CACHED_BYTES, 4000 },
        { FFP_PROP_INT64_VIDEO_CACHED_PACKETS, 30 },
        { FFP_PROP_INT64_AUDIO_CACHED_PACKETS, 40 },
        { FFP_PROP_INT64_BIT_RATE, 800000 },
        { FFP_PROP_INT64_TCP_SPEED, 0 },
        { FFP_PROP_INT64_ASYNC_STATISTIC_BUF_BACKWARDS, 7 },
        { FFP_PROP_INT64_ASYNC_STATISTIC_BUF_FORWARDS, 8 },
        { FFP_PROP_INT64_ASYNC_STATISTIC_BUF_CAPACITY, 9 },
        { FFP_PROP_INT64_LATEST_SEEK_LOAD_DURATION, 321 },
        // No such ids.
        { 20011, -77 },
        { 0, -77 },
    };
    for (auto &r : int_rows)
        EXPECT_EQ(ffp_get_property_int64(ffp, r.first, -77), r.second) << r.first;
    EXPECT_EQ(ffp_get_property_int64(NULL, FFP_PROP_INT64_AUDIO_DECODER, -77), -77);

    // Only the playback rate can be written; it raises the change flag.
    ffp_set_property_float(ffp, FFP_PROP_FLOAT_AVDELAY, 9.0f);
    // Writing a read-only property is silently ignored: the 9.0 is dropped and the measured value
    // stays.
    EXPECT_FLOAT_EQ(ffp->stat.avdelay, 0.04f);
    ffp_set_property_float(ffp, FFP_PROP_FLOAT_PLAYBACK_RATE, 1.5f);
    EXPECT_FLOAT_EQ(ffp_get_property_float(ffp, FFP_PROP_FLOAT_PLAYBACK_RATE, -1), 1.5f);
    EXPECT_EQ(ffp->pf_playback_rate_changed, 1);
    ffp_set_property_int64(ffp, FFP_PROP_INT64_VIDEO_DECODER, 5);
    // The integer setter changes nothing here either: the decoder still reads 1, not 5.
    EXPECT_EQ(ffp_get_property_int64(ffp, FFP_PROP_INT64_VIDEO_DECODER, 0), 1);
}

// Callers outside the player pass property ids as plain numbers: the names
// keep the numbers they were published with.
TEST(FFPlayerProperties, IdsKeepTheirNumbers)
{
    // The integer ids have gaps, for example from 20010 to 20100. The test above uses 10006 and
    // 20011 as unknown ids, so giving either number to a new property means picking another probe
    // there.
    const std::pair<int, int> ids[] = {
        { FFP_PROP_FLOAT_VIDEO_DECODE_FRAMES_PER_SECOND, 10001 },
        { FFP_PROP_FLOAT_VIDEO_OUTPUT_FRAMES_PER_SECOND, 10002 },
        { FFP_PROP_FLOAT_PLAYBACK_RATE, 10003 },
        { FFP_PROP_FLOAT_AVDELAY, 10004 },
        { FFP_PROP_FLOAT_AVDIFF, 10005 },
        { FFP_PROP_INT64_SELECTED_VIDEO_STREAM, 20001 },
        { FFP_PROP_INT64_SELECTED_AUDIO_STREAM, 20002 },
        { FFP_PROP_INT64_VIDEO_DECODER, 20003 },
        { FFP_PROP_INT64_AUDIO_DECODER, 20004 },
        { FFP_PROP_INT64_VIDEO_CACHED_DURATION, 20005 },
        { FFP_PROP_INT64_AUDIO_CACHED_DURATION, 20006 },
        { FFP_PROP_INT64_VIDEO_CACHED_BYTES, 20007 },
        { FFP_PROP_INT64_AUDIO_CACHED_BYTES, 20008 },
        { FFP_PROP_INT64_VIDEO_CACHED_PACKETS, 20009 },
        { FFP_PROP_INT64_AUDIO_CACHED_PACKETS, 20010 },
        { FFP_PROP_INT64_BIT_RATE, 20100 },
        { FFP_PROP_INT64_TCP_SPEED, 20200 },
        { FFP_PROP_INT64_ASYNC_STATISTIC_BUF_BACKWARDS, 20201 },
        { FFP_PROP_INT64_ASYNC_STATISTIC_BUF_FORWARDS, 20202 },
        { FFP_PROP_INT64_ASYNC_STATISTIC_BUF_CAPACITY, 20203 },
        { FFP_PROP_INT64_LATEST_SEEK_LOAD_DURATION, 20300 },
    };
    for (auto &id : ids)
        EXPECT_EQ(id.first, id.second);
}

TEST(FFPlayerOperations, CodecInfoNamesAndStop)
{
    Player p;
    FFPlayer *ffp = p.ffp;
    // Starts as a non-null pointer, so the null check below proves that the getter overwrites it
    // when no codec info has been set. The literal itself is never written to or freed.
    char *info = (char *)"untouched";
    EXPECT_EQ(ffp_get_video_codec_info(ffp, &info), 0);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(ffp_get_video_codec_info(ffp, NULL), -1);
    EXPECT_EQ(ffp_get_audio_codec_info(ffp, NULL), -1);

    // Declared after the player and so destroyed before it: log lines from destroying the player
    // go to the default callback again.
    LogCapture log;
    ffp_set_video_codec_info(ffp, "avcodec", "h264");
    // A missing second part becomes an empty string, so the expected text keeps its comma and
    // space: "avcodec, ".
    ffp_set_audio_codec_info(ffp, "avcodec", NULL);
    EXPECT_EQ(log.count(AV_LOG_INFO, "VideoCodec: avcodec, h264\n"), 1);
    EXPECT_EQ(log.count(AV_LOG_INFO, "AudioCodec: avcodec, \n"), 1);
    ASSERT_EQ(ffp_get_video_codec_info(ffp, &info), 0);
    EXPECT_STREQ(info, "avcodec, h264");
    // The getter hands out a string that the caller owns and must release with av_free.
    av_free(info);

    EXPECT_EQ(ffp_set_video_codec_name(NULL, "x"), -1);
    EXPECT_EQ(ffp_set_video_codec_name(ffp, "h264_qsv"), 0);
    EXPECT_STREQ(ffp->video_codec_name, "h264_qsv");

    ffp_set_overlay_format(ffp, (int)fourcc("I420"));
    EXPECT_EQ(ffp->overlay_format, fourcc("I420"));
    // NV12 is not accepted as an overlay format, so the earlier I420 must survive. The error
    // prints the fourcc as a signed decimal, 842094158 here, which is why the expected text goes
    // through int.
    ffp_set_overlay_format(ffp, (int)fourcc("NV12"));
    EXPECT_EQ(ffp->overlay_format, fourcc("I420"));
    EXPECT_EQ(log.count(AV_LOG_ERROR, "ffp_set_overlay_format: unknown chroma fourcc: " +
                                          std::to_string((int)fourcc("NV12")) + "\n"), 1);

    // Operations that need a medium refuse without one; stop clears the GOP fields.
    EXPECT_EQ(ffp_start_l(ffp), FFP_ERROR_NO_MEDIUM);
    EXPECT_EQ(ffp_pause_l(ffp), FFP_ERROR_NO_MEDIUM);
    EXPECT_EQ(ffp_start_from_l(ffp, 100), FFP_ERROR_NO_MEDIUM);
    // Without a medium the player counts as paused, and position and duration are 0; these queries
    // return plain values, not an error code.
    EXPECT_EQ(ffp_is_paused_l(ffp), 1);
    EXPECT_EQ(ffp_get_current_position_l(ffp), 0);
    EXPECT_EQ(ffp_get_duration_l(ffp), 0);
    // Moves the three GOP fields off their resting values, so that the reset by ffp_stop_l can be
    // seen.
    ffp_set_skip_frames(ffp, 5);
    ffp->gop_length = 30;
    ffp->packets_since_key = 12;
    // The queue is started first, so that the -1 at the end comes from the abort in ffp_stop_l and
    // not from a queue that never ran.
    msg_queue_start(&ffp->msg_queue);
    // Unlike start and pause, stop succeeds without a medium.
    EXPECT_EQ(ffp_stop_l(ffp), 0);
    EXPECT_EQ(ffp->gop_length, 300);
    EXPECT_EQ(ffp->skip_frames, 0);
    EXPECT_EQ(ffp->packets_since_key, 0);
    Message msg;
    EXPECT_EQ(msg_queue_get(&ffp->msg_queue, &msg, 0), -1);  // the queue was aborted

    // A NULL player answers 1, the same as the default of the "loop" option.
    EXPECT_EQ(ffp_get_loop(NULL), 1);
    ffp_set_loop(ffp, 3);
    EXPECT_EQ(ffp_get_loop(ffp), 3);
}

TEST(FFPlayerOperations, RotationDegrees)
{
    // The warning goes to standard output and not through FFmpeg's log, so LogCapture would not
    // see it.
    testing::internal::CaptureStdout();
    // The sign is dropped and not wrapped: -90 gives 90, not 270. The angle is also rounded, 270.2
    // to 270, and reduced by full turns, 540 - 360 = 180.
    EXPECT_EQ(ffp_rotate_degrees_from(-90.0), 90);
    EXPECT_EQ(ffp_rotate_degrees_from(270.2), 270);
    EXPECT_EQ(ffp_rotate_degrees_from(540.0), 180);
    EXPECT_EQ(ffp_rotate_degrees_from(0.0), 0);
    // 45 is no quarter turn, so the result falls back to 0 with a warning.
    EXPECT_EQ(ffp_rotate_degrees_from(45.0), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // Comparing the whole output also proves that the four valid angles printed nothing.
    EXPECT_EQ(out, "Unknown rotate degress: 45\n");
}

TEST(FFPlayerOperations, InjectOpaqueFeedsStatisticsAndTheGlobalHook)
{
    // Static, because lambdas passed as plain function pointers cannot capture locals. Statics
    // outlive one run of the test, so both are set again below in case it is repeated in the same
    // process.
    static int calls = 0;
    static int64_t tick = 0;
    calls = 0;
    tick = 100000;
    // The fake clock is installed before the player exists, so the speed sampler starts at tick
    // 100000 and not at a real time.
    SDL_SetTickSource([]() -> int64_t { return tick; });
    ffp_global_set_inject_callback([](void *, int, void *, size_t) -> int {
        calls++;
        // An arbitrary value that shows up again as the handler's result, proving that the hook's
        // answer is passed back.
        return 7;
    });
    Player p;
    FFPlayer *ffp = p.ffp;
    int user = 0;
    ffp_set_inject_opaque(ffp, &user);
    ASSERT_NE(ffp->app_ctx, nullptr);
    // The context's address travels as decimal text in the format options, since a dictionary
    // holds only strings; the check turns it back into a number and compares it with the pointer.
    AVDictionaryEntry *e = av_dict_get(ffp->format_opts, "kvapplication", NULL, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(strtoll(e->value, NULL, 10), (long long)(intptr_t)ffp->app_ctx);

    // After the leading 0 come the backward, forward and capacity figures, as the three properties
    // below read them back.
    KvAppStatistic st = { 0, 11, 22, 33 };
    EXPECT_EQ(ffp->app_ctx->func_on_app_event(ffp->app_ctx, KVAPP_EVENT_STATISTIC, &st, sizeof(st)), 7);
    EXPECT_EQ(ffp_get_property_int64(ffp, FFP_PROP_INT64_ASYNC_STATISTIC_BUF_BACKWARDS, 0), 11);
    EXPECT_EQ(ffp_get_property_int64(ffp, FFP_PROP_INT64_ASYNC_STATISTIC_BUF_FORWARDS, 0), 22);
    EXPECT_EQ(ffp_get_property_int64(ffp, FFP_PROP_INT64_ASYNC_STATISTIC_BUF_CAPACITY, 0), 33);
    // 4000 bytes read half a second after the sampler started, asked for
    // half a second later: 4000 bytes over one second.
    tick += 500;
    KvAppBytesRead br = { 1, 4000 };
    EXPECT_EQ(ffp->app_ctx->func_on_app_event(ffp->app_ctx, KVAPP_EVENT_BYTES_READ, &br, sizeof(br)), 7);
    tick += 500;
    // The speed covers the 1000 ticks since the sampler started: 4000 * 1000 / 1000 = 4000.
    // Measured only from the read, over 500 ticks, it would be 8000.
    EXPECT_EQ(ffp_get_property_int64(ffp, FFP_PROP_INT64_TCP_SPEED, 0), 4000);
    // Two events, two calls: reading properties does not reach the hook.
    EXPECT_EQ(calls, 2);

    // Without an inject opaque the handler answers 0 and passes nothing on.
    ffp->inject_opaque = NULL;
    EXPECT_EQ(ffp->app_ctx->func_on_app_event(ffp->app_ctx, KVAPP_EVENT_STATISTIC, &st, sizeof(st)), 0);
    EXPECT_EQ(calls, 2);
    // The hook and the tick source are global, so both are removed to keep later tests from
    // running with this test's lambdas and its frozen clock.
    ffp_global_set_inject_callback(NULL);
    SDL_SetTickSource(NULL);
}
