// Network sources on loopback, each served by a real server that the test
// starts and stops: RTMP and HTTP from the ffmpeg program in listen mode,
// RTSP from the GStreamer RTSP server. Media information, playback, the
// camera live-stream root, and the read time-out on a stalled server.
#include <gtest/gtest.h>

#include "tests/common/test_support.h"

#include <signal.h>

#include "kvmedia/kvplayer/ffp_stream.h"
#include "tests/kvmedia/kvplayer/player_session.h"

using namespace kvplayertest;

namespace {

const char *kPython = "/usr/bin/python3";

struct StreamCase {
    const char *name;
    bool carries_tags;   // FLV keeps container tags; RTSP's SDP does not
};

// Starts the server of a case; the URL to open goes to `url`. The port is
// one the system gave out a moment ago; should another program take it
// before the server binds it, the server ends and the case starts again on
// a fresh one.
std::unique_ptr<Server> startServer(const std::string &kind, const std::string &clip, std::string *url,
                                    const char *rtsp_mount = "live", bool rtsp_audio = true, bool loop = false)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int port = freePort();
        std::unique_ptr<Server> server;
        if (kind == "rtmp") {
            *url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/stream";
            server.reset(new Server(ffmpegListen(clip, *url, "flv")));
        } else if (kind == "http") {
            *url = "http://127.0.0.1:" + std::to_string(port) + "/stream.flv";
            server.reset(new Server(ffmpegListen(clip, *url, "flv", loop)));
        } else if (kind == "hls") {
            // A static HTTP server over the play list and its segments.
            std::string dir = clip.substr(0, clip.rfind('/')) + "/hls";
            *url = "http://127.0.0.1:" + std::to_string(port) + "/index.m3u8";
            server.reset(new Server({ kPython, "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1",
                                      "--directory", dir }));
        } else {
            *url = "rtsp://127.0.0.1:" + std::to_string(port) + "/" + rtsp_mount;
            std::vector<std::string> argv = { kPython,
                                              kvtest::sourceDir() + "/tests/kvmedia/kvplayer/rtsp_server.py",
                                              clip, std::to_string(port), rtsp_mount, "30" };
            if (!rtsp_audio)
                argv.push_back("noaudio");
            server.reset(new Server(argv));
        }
        if (server->waitListening(port))
            return server;
    }
    return nullptr;
}

bool haveRtspServer()
{
    return kvtest::run(std::string(kPython) +
                       " -c \"import gi; gi.require_version('GstRtspServer', '1.0')\" 2>/dev/null") == 0;
}

class KvFfDecoderStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(KvFfDecoderStreams, MediaInfoAndPictures)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    const StreamCase &c = GetParam();
    if (std::string(c.name) == "rtsp" && !haveRtspServer())
        KV_SKIP_MISSING("GStreamer RTSP server bindings not installed");
    std::string url;
    auto server = startServer(c.name, clip, &url);
    ASSERT_TRUE(server) << "server did not come up";

    Session s;
    ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, url.c_str()), 0);
    ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
    ASSERT_TRUE(s.waitMsg(FFP_MSG_PREPARED, 15)) << url;

    kvFfDecoderMediaInfo info;
    ASSERT_EQ(kvFfDecoder_getMediaInfo(s.dec, &info), 0);
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 120);
    EXPECT_EQ(info.fps_num / std::max(info.fps_den, 1), 30);
    EXPECT_EQ(info.sample_rate, 44100);
    EXPECT_STREQ(info.video_codec_name, "h264");
    if (c.carries_tags) {
        EXPECT_STREQ(info.lens_param, "6_1_2_3_4.5");
        EXPECT_STREQ(info.device_sn, "KV123456");
        EXPECT_STREQ(info.cdn_ip, "127.0.0.1");
    } else {
        EXPECT_STREQ(info.lens_param, "");
    }

    // Pictures arrive and are the clip's, in order.
    ASSERT_TRUE(s.waitFrames(20, 15));
    std::vector<int> frames = s.frameIndices();
    for (size_t i = 1; i < frames.size(); i++)
        EXPECT_GT(frames[i], frames[i - 1]);
    EXPECT_EQ(kvFfDecoder_stop(s.dec), 0);
}

INSTANTIATE_TEST_SUITE_P(Loopback, KvFfDecoderStreams,
                         ::testing::Values(StreamCase{ "rtmp", true }, StreamCase{ "http", true },
                                           StreamCase{ "hls", false }, StreamCase{ "rtsp", false }),
                         [](const ::testing::TestParamInfo<StreamCase> &info) { return std::string(info.param.name); });

// A stream under the camera's live root starts with a key picture: nothing
// before the first key packet reaches the decoder.
TEST(KvFfDecoderCamera, LiveRootOnLoopbackPlaysFromAKeyPicture)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    if (!haveRtspServer())
        KV_SKIP_MISSING("GStreamer RTSP server bindings not installed");
    std::string url;
    auto server = startServer("rtsp", clip, &url, "live", false);
    ASSERT_TRUE(server);
    // The root is everything up to the path "live".
    std::string root = url.substr(0, url.size() - 4);
    ffp_set_camera_ap_rtsp_root(root.c_str());

    Session s;
    ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, url.c_str()), 0);
    ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
    ASSERT_TRUE(s.waitFrames(20, 15));
    std::vector<int> frames = s.frameIndices();
    EXPECT_EQ(frames[0] % 15, 0) << "first picture " << frames[0] << " is not a key picture";
    for (size_t i = 1; i < frames.size(); i++)
        EXPECT_EQ(frames[i], frames[i - 1] + 1);
    EXPECT_EQ(kvFfDecoder_stop(s.dec), 0);
    ffp_set_camera_ap_rtsp_root(nullptr);
}

// The server is frozen (SIGSTOP) while playing: the blocked read ends after
// "read_timeout" and the error is posted once the queues have drained. The
// server repeats the short clip: a busy machine can take longer to show its
// first pictures than the clip lasts, and a stream that has been sent whole
// rightly ends in a completion, not an error.
TEST(KvFfDecoderTimeout, StalledServerPostsTheError)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    std::string url;
    auto server = startServer("http", clip, &url, "live", true, true);
    ASSERT_TRUE(server);

    PrintLog::get().clear();
    Session s;
    kvFfDecoder_setOption(s.dec, OPT_CATEGORY_FORMAT, "read_timeout", "1000000");
    ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, url.c_str()), 0);
    ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
    ASSERT_TRUE(s.waitMsg(FFP_MSG_PREPARED, 15));
    ASSERT_TRUE(s.waitFrames(3, 10));
    ASSERT_EQ(waitpid(server->pid, nullptr, WNOHANG), 0) << "the server ended before it was frozen";
    server->signal(SIGSTOP);
    auto stopped_at = Clock::now();
    ASSERT_TRUE(s.waitMsg(FFP_MSG_ERROR, 15));
    double waited = std::chrono::duration<double>(Clock::now() - stopped_at).count();
    EXPECT_GE(waited, 0.5);
    EXPECT_EQ(s.countMsg(FFP_MSG_COMPLETED), 0);
    EXPECT_TRUE(PrintLog::get().containsPart("ffmpeg operation timeout!"));
    EXPECT_TRUE(PrintLog::get().containsPart("AVERROR_EXIT"));
    server->signal(SIGCONT);
    server->stop();
    EXPECT_EQ(kvFfDecoder_stop(s.dec), 0);
}

}  // namespace
