// Media metadata tree: dictionary operations and the tree filled from real files.
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "kvmedia/kvplayer/kvmeta.h"
#include "tests/common/test_support.h"

namespace {

// Owns one root node for the length of a test. The destructor also runs when an ASSERT returns
// early, so the tests need no cleanup of their own for the root.
struct MetaPtr {
    KvMediaMeta* m = kvmeta_create();
    ~MetaPtr() { kvmeta_destroy_p(&m); }
};

// Opens a media file and probes its streams. When the open fails, avformat_open_input leaves ic
// null, so the tests assert ic before they fill a tree from it. Closing a null context does
// nothing, which lets the destructor run in both cases.
struct Input {
    AVFormatContext* ic = nullptr;
    explicit Input(const std::string& path)
    {
        if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) == 0)
            avformat_find_stream_info(ic, nullptr);
    }
    ~Input() { avformat_close_input(&ic); }
};

std::string get(KvMediaMeta* m, const char* key)
{
    const char* v = kvmeta_get_string_l(m, key);
    return v ? v : "<none>";
}

}  // namespace

TEST(KvMeta, EmptyNodeAnswersNothing)
{
    MetaPtr meta;
    ASSERT_NE(meta.m, nullptr);
    EXPECT_EQ(kvmeta_get_string_l(meta.m, KVM_KEY_FORMAT), nullptr);
    EXPECT_EQ(kvmeta_get_children_count_l(meta.m), 0u);
    EXPECT_EQ(kvmeta_get_child_l(meta.m, 0), nullptr);
    // The last argument is the answer for an absent key; -7 cannot be confused with a stored or
    // defaulted zero.
    EXPECT_EQ(kvmeta_get_int64_l(meta.m, "missing", -7), -7);
    // From here on a null node is passed: getters answer zero or null, and lock, unlock and
    // destroy must return without touching it.
    EXPECT_EQ(kvmeta_get_children_count_l(nullptr), 0u);
    EXPECT_EQ(kvmeta_get_string_l(nullptr, "x"), nullptr);
    kvmeta_lock(nullptr);
    kvmeta_unlock(nullptr);
    kvmeta_destroy(nullptr);
    // A null format context must leave the node as it was, so the format key is still absent
    // afterwards.
    kvmeta_set_avformat_context_l(meta.m, nullptr);
    EXPECT_EQ(kvmeta_get_string_l(meta.m, KVM_KEY_FORMAT), nullptr);
}

TEST(KvMeta, SetReplaceAndReset)
{
    MetaPtr meta;
    EXPECT_EQ(kvmeta_set_string_l(meta.m, "format", "mp4"), 0);
    kvmeta_set_string_l(meta.m, "format", "flv");
    // This is INT64_MIN + 1, a value that loses digits if it passes through a 32-bit integer or a
    // double. It is read back below both as text and as a number.
    kvmeta_set_int64_l(meta.m, "duration_us", -9223372036854775807LL);
    EXPECT_EQ(get(meta.m, "format"), "flv");
    EXPECT_EQ(get(meta.m, "Format"), "<none>");  // exact keys only
    EXPECT_EQ(get(meta.m, "duration_us"), "-9223372036854775807");
    EXPECT_EQ(kvmeta_get_int64_l(meta.m, "duration_us", 0), -9223372036854775807LL);

    KvMediaMeta* child = kvmeta_create();
    kvmeta_set_string_l(child, "type", "video");
    // After the append the test destroys only the root, through MetaPtr, and leaves the child to
    // the tree.
    kvmeta_append_child_l(meta.m, child);
    kvmeta_reset(meta.m);
    EXPECT_EQ(kvmeta_get_string_l(meta.m, "format"), nullptr);
    ASSERT_EQ(kvmeta_get_children_count_l(meta.m), 1u);  // children stay
    EXPECT_EQ(get(kvmeta_get_child_l(meta.m, 0), "type"), "video");
}

TEST(KvMeta, ChildArrayDoublesWhenFull)
{
    MetaPtr meta;
    // Thirteen children fill the array exactly: the capacity is still 13 after the last append.
    // The fourteenth child makes it 2 * 13 = 26.
    for (int i = 0; i < 13; ++i) {
        KvMediaMeta* c = kvmeta_create();
        kvmeta_set_int64_l(c, "n", i);
        kvmeta_append_child_l(meta.m, c);
    }
    EXPECT_EQ(meta.m->children_capacity, 13u);
    KvMediaMeta* c = kvmeta_create();
    kvmeta_set_int64_l(c, "n", 13);
    kvmeta_append_child_l(meta.m, c);
    EXPECT_EQ(meta.m->children_capacity, 26u);
    ASSERT_EQ(kvmeta_get_children_count_l(meta.m), 14u);
    // Growing must keep the old pointers and their order, so child i still carries n = i. Index 14
    // equals the count and is already out of range.
    for (uint32_t i = 0; i < 14; ++i)
        EXPECT_EQ(kvmeta_get_int64_l(kvmeta_get_child_l(meta.m, i), "n", -1), int64_t(i));
    EXPECT_EQ(kvmeta_get_child_l(meta.m, 14), nullptr);
}

TEST(KvMeta, Mp4WithVideoAudioAndContainerTags)
{
    KV_REQUIRE_FIXTURE(path, "kvplayer/meta_av.mp4");
    Input in(path);
    ASSERT_NE(in.ic, nullptr);
    MetaPtr meta;
    kvmeta_set_avformat_context(meta.m, in.ic);  // the locked form used by the read thread

    EXPECT_EQ(get(meta.m, "format"), "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(get(meta.m, "lens_param"), "6_1_2_3_4.5");
    EXPECT_EQ(get(meta.m, "comment"), "kvtest-comment");
    EXPECT_EQ(get(meta.m, "major_brand"), "isom");  // every entry, no filter
    int64_t duration = kvmeta_get_int64_l(meta.m, "duration_us", -1);
    // The bounds are microseconds: one second with a tenth of a second of slack on either side.
    EXPECT_GE(duration, 900000);
    EXPECT_LE(duration, 1100000);
    EXPECT_EQ(get(meta.m, "start_us"), "0");
    EXPECT_GT(kvmeta_get_int64_l(meta.m, "bitrate", 0), 0);
    EXPECT_EQ(kvmeta_get_string_l(meta.m, "video"), nullptr);  // set by the read thread, not here

    ASSERT_EQ(kvmeta_get_children_count_l(meta.m), 2u);
    // Children follow the order of the streams in the file, here video first and audio second.
    KvMediaMeta* v = kvmeta_get_child_l(meta.m, 0);
    EXPECT_EQ(get(v, "type"), "video");
    EXPECT_EQ(get(v, "codec_name"), "h264");
    EXPECT_EQ(get(v, "codec_profile"), "High");
    EXPECT_EQ(get(v, "codec_profile_id"), std::to_string(FF_PROFILE_H264_HIGH));
    // The expected text comes from the linked FFmpeg, so a change of its wording does not break
    // the test.
    EXPECT_EQ(get(v, "codec_long_name"), std::string(avcodec_find_decoder(AV_CODEC_ID_H264)->long_name));
    EXPECT_NE(get(v, "codec_level"), "<none>");
    EXPECT_EQ(get(v, "codec_pixel_format"), "yuv420p");
    EXPECT_EQ(get(v, "width"), "160");
    EXPECT_EQ(get(v, "height"), "120");
    // Rates and ratios are stored as two integer entries, so nothing is rounded: 25 frames per
    // second is 25 over 1.
    EXPECT_EQ(get(v, "fps_num"), "25");
    EXPECT_EQ(get(v, "fps_den"), "1");
    EXPECT_EQ(get(v, "tbr_num"), "25");
    EXPECT_EQ(get(v, "tbr_den"), "1");
    EXPECT_EQ(get(v, "sar_num"), "1");
    EXPECT_EQ(get(v, "sar_den"), "1");
    EXPECT_GT(kvmeta_get_int64_l(v, "bitrate", 0), 0);
    EXPECT_EQ(get(v, "language"), "und");

    KvMediaMeta* a = kvmeta_get_child_l(meta.m, 1);
    EXPECT_EQ(get(a, "type"), "audio");
    EXPECT_EQ(get(a, "codec_name"), "aac");
    EXPECT_EQ(get(a, "codec_profile"), "LC");
    EXPECT_EQ(get(a, "sample_rate"), "48000");
    EXPECT_EQ(get(a, "channels"), "2");
    // The layout is FFmpeg's channel bit mask written in decimal: front left 1 plus front right 2
    // gives "3".
    EXPECT_EQ(get(a, "channel_layout"), std::to_string(AV_CH_LAYOUT_STEREO));
    EXPECT_EQ(get(a, "codec_pixel_format"), "<none>") << "a sample format is no pixel format";
    EXPECT_EQ(get(a, "width"), "<none>");
}

TEST(KvMeta, PcmBitrateIsBitsTimesRateTimesChannels)
{
    KV_REQUIRE_FIXTURE(path, "kvplayer/meta_pcm.wav");
    Input in(path);
    ASSERT_NE(in.ic, nullptr);
    MetaPtr meta;
    // The form ending in _l leaves the locking to its caller, unlike the one used for the MP4
    // file, so the lock is taken around it here.
    kvmeta_lock(meta.m);
    kvmeta_set_avformat_context_l(meta.m, in.ic);
    kvmeta_unlock(meta.m);
    EXPECT_EQ(get(meta.m, "format"), "wav");
    ASSERT_EQ(kvmeta_get_children_count_l(meta.m), 1u);
    KvMediaMeta* a = kvmeta_get_child_l(meta.m, 0);
    EXPECT_EQ(get(a, "codec_name"), "pcm_s16le");
    // 16 bits * 44100 samples * 2 channels = 1411200 bits per second.
    EXPECT_EQ(get(a, "bitrate"), std::to_string(16 * 44100 * 2));
    // No known profile: the name alone.
    EXPECT_EQ(get(a, "codec_long_name"), "<none>");
    EXPECT_EQ(get(a, "codec_level"), "<none>");
    EXPECT_EQ(get(a, "codec_profile_id"), "<none>");
}

TEST(KvMeta, SubtitleStreamIsOfUnknownType)
{
    KV_REQUIRE_FIXTURE(path, "kvplayer/meta_sub.mkv");
    Input in(path);
    ASSERT_NE(in.ic, nullptr);
    MetaPtr meta;
    kvmeta_set_avformat_context_l(meta.m, in.ic);
    ASSERT_EQ(kvmeta_get_children_count_l(meta.m), 2u);
    EXPECT_EQ(get(kvmeta_get_child_l(meta.m, 0), "type"), "video");
    // A subtitle stream still gets its own child, which keeps child indexes equal to stream
    // indexes. Its codec name and language are filled in, while video entries such as width stay
    // absent.
    KvMediaMeta* s = kvmeta_get_child_l(meta.m, 1);
    EXPECT_EQ(get(s, "type"), "unknown");
    EXPECT_EQ(get(s, "codec_name"), "subrip");
    EXPECT_EQ(get(s, "language"), "eng");
    EXPECT_EQ(get(s, "width"), "<none>");
}
