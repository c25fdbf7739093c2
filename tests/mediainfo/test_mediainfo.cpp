#include "tests/common/exif_builder.h"
#include "tests/common/exiftool_write.h"
#include "tests/common/loopback.h"
#include "mediainfo/mediainfo.h"
#include "tests/common/test_support.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

namespace {

const std::string kTwo = "2_940_960_960_0_0_0_940_2880_960_180_0_0_3840_1920_0_0_195_190";
const std::string kOne = "5_500_960_960_1920_1920_190_0_0_0";

std::string fixture(const std::string& name) { return kvtest::fixtureDir() + "/mediainfo/" + name; }

struct Outcome {
    bool ok;
    PanoMediaInfoRecord rec;
};

Outcome info(const std::string& path) {
    Outcome o{};
    o.rec.duration = -7;  // left alone unless a video is read
    o.ok = panoMediaInfo(path.c_str(), &o.rec);
    return o;
}

// A two-lens text the renderer can draw from, of exactly `length`
// characters (its last number grows to fill it).
std::string calibrationOfLength(size_t length) {
    std::string s = "2_1_2_3_4_5_6_7_8_9_10_11_12_100_100_0_0_190_1";
    EXPECT_LE(s.size(), length);
    s += std::string(length - s.size(), '0');
    return s;
}

TEST(MediaInfoAcceptance, CalibrationTextsAndSerialCodes) {
    std::string nums27 = "9";
    for (int i = 1; i < 27; ++i) nums27 += "_" + std::to_string(i);
    std::string nums28 = nums27 + "_1";
    std::string nums9 = "2_1_2_3_4_5_6_7_8";
    std::string dots19 = "2";
    for (int i = 1; i < 19; ++i) dots19 += "_.";
    // "6_": the first 15 numbers of "2_", four unused, two polynomials, fov, blend.
    const std::string kSix = "6" + kTwo.substr(1, kTwo.find("_0_0_195_190") - 1) + "_0_0_0_0_0.1_0_0_0.1_0_0_195_190";
    struct Case {
        std::string calib, serial;
        bool ok;
        int32_t device;
    } cases[] = {
        {kOne, "0", true, PANO_DEVICE_ONE_LENS},
        {"5_500_1500_960_1920_1920_190_0_0_0", "0", false, 0},  // circle leaves the picture
        {"5_1000_960_960_1920_1920_190_0_0_0", "0", false, 0},  // diameter wider than the picture
        // Texts that pass the number and circle tests are still refused when
        // the renderer cannot draw from them: it reads one lens only from "5_"
        // and two lenses only from the whole "2_" "3_" "4_" (19 numbers) and
        // "6_" (27 numbers) forms.
        {"7_500_960_960_1920_1920_190_0_0_0", "0", false, 0},  // ten numbers, not "5_"
        {"2_1_2_3_4_5_6_7_8_9_10_11", "0", false, 0},           // two lenses need 19 numbers
        {"3_1_2_3_4_5_6_7_8_9_10_11", "0", false, 0},
        {"6_1_2_3_4_5_6_7_8_9_10_11", "0", false, 0},
        {"4_1_2_3_4_5_6_7_8_9_10_11", "0", false, 0},
        {"3" + kTwo.substr(1), "0", true, PANO_DEVICE_TWO_LENS},
        {"4" + kTwo.substr(1), "0", true, PANO_DEVICE_TWO_LENS},
        {kSix, "0", true, PANO_DEVICE_TWO_LENS},
        {"6" + kTwo.substr(1), "0", false, 0},  // "6_" with the 19 numbers of "2_"
        {"5.9_500_960_960_1920_1920_190_0_0_0_0", "0", false, 0},  // no "5_" prefix
        {"5_1000_2_3_4_5_6_7_8_9_10_11", "0", false, 0},  // type 5 whose circle does not fit: not two lenses
        {"8_1_2_3_4_5_6_7_8_9_10_11", "0", false, 0},
        {nums27, "0", false, 0},  // 27 numbers of no two-lens type
        // Numbers the renderer cannot draw from.
        {"2_940_960_960_0_0_0_940_2880_960_180_0_0_0_0_0_0_195_190", "0", false, 0},      // sizes 0
        {"2_940_960_960_0_0_0_940_2880_960_180_0_0_3840_1920_0_0_0_190", "0", false, 0},  // field of view 0
        {"5_500_960_960_1920_1920_0_0_0_0", "0", false, 0},                               // field of view 0
        {"5_0_0_0_0_0_190_0_0_0", "0", false, 0},                                         // sizes 0
        {"5_._._._._._._._._.", "0", false, 0},                                           // fields of "." alone
        {dots19, "K8", false, 0},
        {nums28, "0", false, 0},
        {nums9, "0", false, 0},
        {kTwo, "SN-K9-K7", true, PANO_DEVICE_K7},  // K7 is looked for first
        {kTwo, "K8", true, PANO_DEVICE_K8},
        {kTwo, "xK9x", true, PANO_DEVICE_K9},
        {kTwo, "KM1", true, PANO_DEVICE_KM},
        {kTwo, "VX1", true, PANO_DEVICE_VX},
        {kOne, "WQ1", true, PANO_DEVICE_WQ},
        {kTwo, "k8lower", true, PANO_DEVICE_TWO_LENS},  // codes are case-sensitive
        {kTwo, "0K8", true, PANO_DEVICE_TWO_LENS},      // a serial starting with 0 keeps the lens type
        {kTwo, "", true, PANO_DEVICE_TWO_LENS},
        {"0_1_2_3_4_5_6_7_8_9_10", "K8", false, 0},
        {"2_1_2_3_4_5_6_7_8_9_1a", "K8", false, 0},  // a token with a letter
        {"2__940__960_960_0_0_0_940_2880_960_180_0_0_3840_1920_0_0_195_190__", "0", true,
         PANO_DEVICE_TWO_LENS},  // runs of "_" are one separator
        {"_2__940__960_960_0_0_0_940_2880_960_180_0_0_3840_1920_0_0_195_190__", "0", false,
         0},  // numbers alike, but no form starts with "_"
        {"2__1_2_3_4_5_6_7_8_9_", "0", false, 0},  // ten numbers whose circle fits, but not "5_"
        {"2_-1.5_2_3_4_5_6_7_8_9_10", "0", false, 0},  // eleven numbers
        {"", "K8", false, 0},
        {"____", "K8", false, 0},
        {"5_99999999999999999999_1_1_1e9_1_1_1_1_1", "0", false, 0},  // huge radius saturates, no overflow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calib + " / " + c.serial);
        PanoMediaInfoRecord rec;
        initPanoMediaInfoRecord(&rec);
        EXPECT_EQ(acceptCalibration(c.calib.c_str(), c.serial.c_str(), &rec), c.ok);
        EXPECT_EQ(rec.deviceType, c.device);
        EXPECT_EQ(std::string(rec.calibration), c.ok ? c.calib : "");
        EXPECT_EQ(std::string(rec.serialNumber), c.ok ? c.serial : "");
    }
    // Texts longer than a record field keep their first 1999 characters.
    std::string longSerial(3000, 'S');
    PanoMediaInfoRecord rec;
    initPanoMediaInfoRecord(&rec);
    ASSERT_TRUE(acceptCalibration(kTwo.c_str(), longSerial.c_str(), &rec));
    EXPECT_EQ(std::string(rec.serialNumber), longSerial.substr(0, 1999));
}

TEST(MediaInfoAcceptance, NumberTestAndKinds) {
    EXPECT_TRUE(isNumberList(""));
    EXPECT_TRUE(isNumberList("___"));
    EXPECT_TRUE(isNumberList("12345"));  // a serial of digits passes as numbers
    EXPECT_TRUE(isNumberList(kTwo.c_str()));
    EXPECT_FALSE(isNumberList("KVK8"));
    EXPECT_FALSE(isNumberList("1_2_x"));

    struct Kind {
        const char* path;
        int32_t kind;
    } kinds[] = {
        {"a.jpg", 0}, {"a.JPG", 0}, {"a.jpeg", 0}, {"a.PnG", 0}, {"a.mp4", 1}, {"a.MP4", 1},
        {"a.b.mov", 1}, {"a.mov.txt", 2}, {"noext", 2}, {"", 2}, {"a.flv", 2}, {"a.jpgx", 2},
    };
    for (const Kind& k : kinds) EXPECT_EQ(mediaKindFromPath(k.path), k.kind) << k.path;
    EXPECT_TRUE(isTextEmpty(nullptr));
    EXPECT_TRUE(isTextEmpty(""));
    EXPECT_FALSE(isTextEmpty("x"));
}

TEST(MediaInfoRecords, BadArgumentsLeaveTheRecordAlone) {
    PanoMediaInfoRecord rec;
    std::memset(&rec, 0x5A, sizeof(rec));
    PanoMediaInfoRecord copy = rec;
    EXPECT_FALSE(panoMediaInfo("", &rec));
    EXPECT_FALSE(panoMediaInfo(nullptr, &rec));
    EXPECT_EQ(std::memcmp(&rec, &copy, sizeof(rec)), 0);
    EXPECT_FALSE(panoMediaInfo("x.jpg", nullptr));

    PanoStreamInfoRecord srec;
    std::memset(&srec, 0x5A, sizeof(srec));
    PanoStreamInfoRecord scopy = srec;
    EXPECT_FALSE(panoStreamInfo("", 1000000, &srec));
    EXPECT_EQ(std::memcmp(&srec, &scopy, sizeof(srec)), 0);
    EXPECT_FALSE(panoStreamInfo("x.flv", 1000000, nullptr));
}

// Photos whose EXIF exiftool wrote, read through the photo path.
TEST(MediaInfoPhotos, CalibrationFromModelOrLensModel) {
    KV_REQUIRE_PROGRAM("exiftool");
    KV_REQUIRE_FIXTURE(base, "mediainfo/base.jpg");
    kvtest::TempDir dir;
    const std::string model54 = calibrationOfLength(53);  // count 54 with its zero
    const std::string model55 = calibrationOfLength(54);
    struct Case {
        const char* name;
        std::string args;
        bool ok;
        int32_t device;
        std::string calibration, serial;
    } cases[] = {
        {"long_model.JPG", "-Model=" + kTwo + " -LensModel=" + kOne + " -IFD0:LensSerialNumber=KVK8A1", true,
         PANO_DEVICE_K8, kTwo, "KVK8A1"},
        {"short_model.jpg", "-Model=Kavo -LensModel=" + kOne, true, PANO_DEVICE_ONE_LENS, kOne, "0"},
        {"model54.jpeg", "-Model=" + model54 + " -LensModel=" + kOne, true, PANO_DEVICE_ONE_LENS, kOne, "0"},
        {"model55.jpg", "-Model=" + model55 + " -LensModel=" + kOne, true, PANO_DEVICE_TWO_LENS, model55, "0"},
        {"no_model.jpg", "-LensModel=" + kOne, false, 0, "", ""},
        {"short_model_no_lens.jpg", "-Model=Kavo", false, 0, "", ""},
        // The Exif IFD's copy of the serial tag is not the one read.
        {"serial_in_exif.jpg", "-Model=Kavo -LensModel=" + kTwo + " -ExifIFD:LensSerialNumber=KVK9", true,
         PANO_DEVICE_TWO_LENS, kTwo, "0"},
        {"serial_codes.jpg", "-Model=Kavo -LensModel=" + kTwo + " -IFD0:LensSerialNumber=K9K7", true,
         PANO_DEVICE_K7, kTwo, "K9K7"},
        {"big_endian.jpg", "-ExifByteOrder=MM -Model=Kavo -LensModel=" + kOne + " -IFD0:LensSerialNumber=WQ9",
         true, PANO_DEVICE_WQ, kOne, "WQ9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(kvtest::exiftoolTaggedCopy(base, path, c.args));
        Outcome o = info(path);
        EXPECT_EQ(o.ok, c.ok);
        EXPECT_EQ(o.rec.mediaKind, PANO_MEDIA_KIND_IMAGE);
        EXPECT_EQ(o.rec.width, -1);
        EXPECT_EQ(o.rec.height, -1);
        EXPECT_EQ(o.rec.duration, -7);
        EXPECT_EQ(o.rec.deviceType, c.device);
        EXPECT_EQ(std::string(o.rec.calibration), c.calibration);
        EXPECT_EQ(std::string(o.rec.serialNumber), c.serial);
    }
}

TEST(MediaInfoPhotos, UnreadablePhotosGiveKindOther) {
    KV_REQUIRE_FIXTURE(base, "mediainfo/base.jpg");
    kvtest::TempDir dir;
    // A long Model whose text lies outside the segment is flagged: calibration "0".
    exiftest::TiffBuilder b(false);
    b.ifds[1] = {b.raw(0x0110, 2, 80, 0x7FFF0000u)};
    b.ifds[3] = {b.ascii(0xA434, kOne)};
    const std::string flagged = dir.file("flagged.jpg");
    ASSERT_TRUE(kvtest::writeFile(flagged, exiftest::insertExif(kvtest::readFile(base), b.build())));
    Outcome o = info(flagged);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.rec.mediaKind, PANO_MEDIA_KIND_IMAGE);
    EXPECT_EQ(o.rec.deviceType, 0);

    const std::string noExif = kvtest::readFile(base);
    const std::string whole = exiftest::insertExif(noExif, b.build());
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"plain.jpg", noExif},
        {"cut.jpg", whole.substr(0, 40)},
        {"text.jpg", "just text\n"},
        {"image.png", std::string("\x89PNG\r\n\x1a\n", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(kvtest::writeFile(path, c.bytes));
        Outcome r = info(path);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.rec.mediaKind, PANO_MEDIA_KIND_OTHER);
        EXPECT_EQ(r.rec.width, -1);
        EXPECT_EQ(r.rec.calibration[0], 0);
    }
    Outcome missing = info(dir.file("missing.jpg"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.rec.mediaKind, PANO_MEDIA_KIND_OTHER);
}

TEST(MediaInfoPhotos, RealCameraPhotosWithoutCalibration) {
    // These cameras wrote a plain Model (and at most a lens name): no
    // calibration text, so false with the kind kept.
    int found = 0;
    for (const char* name : {"gopromax_GSAG2002.JPG", "fusion_GF075169.JPG", "exiftool_Google.jpg"}) {
        SCOPED_TRACE(name);
        const std::string path = kvtest::mediaFile(name);
        if (path.empty()) continue;
        ++found;
        Outcome o = info(path);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.rec.mediaKind, PANO_MEDIA_KIND_IMAGE);
        EXPECT_EQ(o.rec.width, -1);
        EXPECT_EQ(o.rec.deviceType, 0);
        EXPECT_EQ(o.rec.calibration[0], 0);
    }
    if (!found) KV_SKIP_NO_MEDIA("(none of the camera files)");
}

TEST(MediaInfoVideos, ContainerTags) {
    KV_REQUIRE_FIXTURE(first, "mediainfo/serial_calib.mp4");
    kvtest::TempDir dir;
    const std::string upper = dir.file("UPPER.MP4");
    ASSERT_TRUE(kvtest::writeFile(upper, kvtest::readFile(first)));
    struct Case {
        std::string path;
        bool ok;
        int32_t kind, width, height;
        int64_t durationUs;
        int32_t device;
        std::string calibration, serial;
    } cases[] = {
        {first, true, 1, 64, 32, 2000000, PANO_DEVICE_K9, kTwo, "KVK9WQ123"},
        {upper, true, 1, 64, 32, 2000000, PANO_DEVICE_K9, kTwo, "KVK9WQ123"},
        // Calibration in "comment" alone is cleared when "original_format" is missing.
        {fixture("calib_in_comment.mp4"), false, 1, 64, 32, 2000000, 0, "", ""},
        {fixture("serial_in_original.mp4"), false, 1, 64, 32, 2000000, 0, "", ""},
        // Both tags hold numbers: the second wins, no serial number.
        {fixture("both_calib.mov"), true, 1, 64, 32, 2000000, PANO_DEVICE_TWO_LENS, kTwo, ""},
        {fixture("plain.mp4"), false, 1, 64, 32, 1000000, 0, "", ""},
        {fixture("raw_h264.mp4"), false, 1, 64, 32, 0, 0, "", ""},  // no duration known
        // The stream the player plays, not a cover picture or a later video.
        {fixture("cover_art.mp4"), false, 1, 64, 32, 2000000, 0, "", ""},
        {fixture("two_sizes.mp4"), false, 1, 64, 32, 2000000, 0, "", ""},
        // 40 minutes: beyond what 32 bits of microseconds hold.
        {fixture("long.mp4"), true, 1, 16, 16, 2400000000LL, PANO_DEVICE_K7, kTwo, "KVK7"},
        {fixture("text.mp4"), false, 2, -1, -1, -7, 0, "", ""},
        {fixture("truncated.mp4"), false, 2, -1, -1, -7, 0, "", ""},
        {fixture("missing.mov"), false, 2, -1, -1, -7, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Outcome o = info(c.path);
        EXPECT_EQ(o.ok, c.ok);
        EXPECT_EQ(o.rec.mediaKind, c.kind);
        EXPECT_EQ(o.rec.width, c.width);
        EXPECT_EQ(o.rec.height, c.height);
        if (c.durationUs > 0)
            EXPECT_NEAR(double(o.rec.duration), double(c.durationUs), 0.01 * double(c.durationUs));
        else
            EXPECT_EQ(o.rec.duration, c.durationUs);
        EXPECT_EQ(o.rec.deviceType, c.device);
        EXPECT_EQ(std::string(o.rec.calibration), c.calibration);
        EXPECT_EQ(std::string(o.rec.serialNumber), c.serial);
    }
    EXPECT_GT(info(fixture("long.mp4")).rec.duration, int64_t(INT32_MAX));
}

// Calibration texts that pass the number test but that the renderer cannot
// draw from, in a photo's EXIF and in a video's tags: refused where they are
// read, so that the medium is shown as it is (kind and size read, no lens
// type, no text). The same photo and video with a usable text are accepted.
TEST(MediaInfoFiles, TextsTheRendererCannotUseAreRefused) {
    KV_REQUIRE_PROGRAM("exiftool");
    KV_REQUIRE_FIXTURE(photo, "mediainfo/base.jpg");
    KV_REQUIRE_FIXTURE(video, "mediainfo/plain.mp4");
    std::string dots = "2";
    for (int i = 1; i < 19; ++i) dots += "_.";
    const struct {
        const char* what;
        std::string text;
        int32_t device;  // 0: refused
    } cases[] = {
        {"two lenses", kTwo, PANO_DEVICE_TWO_LENS},
        {"one lens", kOne, PANO_DEVICE_ONE_LENS},
        {"sizes 0", "2_940_960_960_0_0_0_940_2880_960_180_0_0_0_0_0_0_195_190", 0},
        {"field of view 0", "2_940_960_960_0_0_0_940_2880_960_180_0_0_3840_1920_0_0_0_190", 0},
        {"one lens, field of view 0", "5_500_960_960_1920_1920_0_0_0_0", 0},
        {"fields of \".\" alone", dots, 0},
        {"one lens of \".\" alone", "5_._._._._._._._._.", 0},
    };
    kvtest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.text);
        const std::string jpeg = dir.file("photo.jpg");
        ASSERT_TRUE(kvtest::exiftoolTaggedCopy(photo, jpeg, "-Model=Kavo -LensModel=" + c.text));
        const std::string mp4 = dir.file("video.mp4");
        ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -y -i " + kvtest::shellQuote(video) +
                              " -c copy -movflags use_metadata_tags -metadata original_format=" +
                              kvtest::shellQuote(c.text) + " " + kvtest::shellQuote(mp4)),
                  0);
        for (const std::string& path : {jpeg, mp4}) {
            SCOPED_TRACE(path);
            Outcome o = info(path);
            EXPECT_EQ(o.ok, c.device != 0);
            EXPECT_EQ(o.rec.mediaKind, path == jpeg ? PANO_MEDIA_KIND_IMAGE : PANO_MEDIA_KIND_VIDEO);
            EXPECT_EQ(o.rec.width, path == jpeg ? -1 : 64);
            EXPECT_EQ(o.rec.deviceType, c.device);
            EXPECT_EQ(std::string(o.rec.calibration), c.device ? c.text : "");
        }
    }
}

TEST(MediaInfoVideos, RealClipWithoutTags) {
    KV_REQUIRE_MEDIA(clip, "testRoom1_1920Mono.mp4");
    Outcome o = info(clip);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.rec.mediaKind, PANO_MEDIA_KIND_VIDEO);
    EXPECT_EQ(o.rec.width, 1920);
    EXPECT_EQ(o.rec.height, 960);
    EXPECT_NEAR(double(o.rec.duration), 12e6, 0.1e6);
}

// A loopback HTTP server for one file, run by the test itself.
class LoopbackServer {
public:
    // body empty: accept nothing and never answer.
    explicit LoopbackServer(std::string body, bool answer) : body_(std::move(body)), answer_(answer) {
        fd_ = kvtest::loopbackSocket(&port_, 8);
        if (answer_ && fd_ >= 0) thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    std::string url(const std::string& file) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + file;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string request;
            char buf[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(c, buf, sizeof(buf), 0);
                if (n <= 0) break;
                request.append(buf, size_t(n));
            }
            const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: video/x-flv\r\nContent-Length: " +
                                     std::to_string(body_.size()) + "\r\n\r\n";
            send(c, head.data(), head.size(), MSG_NOSIGNAL);
            send(c, body_.data(), body_.size(), MSG_NOSIGNAL);
            close(c);
        }
    }
    std::string body_;
    bool answer_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct StreamOutcome {
    bool ok;
    PanoStreamInfoRecord rec;
    std::string out;
    double seconds;
};

StreamOutcome probe(const std::string& url, int64_t timeoutUs) {
    StreamOutcome s{};
    testing::internal::CaptureStdout();
    const auto t0 = std::chrono::steady_clock::now();
    s.ok = panoStreamInfo(url.c_str(), timeoutUs, &s.rec);
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    s.out = testing::internal::GetCapturedStdout();
    return s;
}

TEST(MediaInfoStreams, StreamMetadata) {
    KV_REQUIRE_FIXTURE(flv, "mediainfo/live_k8.flv");
    LoopbackServer server(kvtest::readFile(flv), true);
    for (const std::string& url : {flv, server.url("live.flv")}) {
        SCOPED_TRACE(url);
        StreamOutcome s = probe(url, 10000000);
        EXPECT_TRUE(s.ok);
        const PanoMediaInfoRecord& r = s.rec.info;
        EXPECT_EQ(r.mediaKind, PANO_MEDIA_KIND_VIDEO);
        EXPECT_EQ(r.width, 64);
        EXPECT_EQ(r.height, 32);
        EXPECT_EQ(std::string(r.calibration), kTwo);
        EXPECT_EQ(std::string(r.serialNumber), "k8A0042");
        EXPECT_EQ(std::string(s.rec.cdnIp), "127.0.0.9");
        EXPECT_EQ(r.deviceType, PANO_DEVICE_TWO_LENS);
        EXPECT_EQ(s.out, "get calibration:" + kTwo + ", serialNumber:k8A0042, cdnIp:127.0.0.9");
    }
    // A one-character serial number and no lens text: still read, no device type.
    StreamOutcome s = probe(fixture("live_short_sn.flv"), 10000000);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.rec.info.deviceType, 0);
    EXPECT_EQ(std::string(s.rec.info.calibration), "");
    EXPECT_EQ(std::string(s.rec.info.serialNumber), "K");
    EXPECT_EQ(std::string(s.rec.cdnIp), "");
}

// A stream's lens text that the renderer cannot draw from, for the form it
// would be drawn with (two lenses for a K8 camera, else the form the text
// picks by itself), is refused: the stream is shown as it is, with no text
// and no lens type. A text no form would use is passed on as before.
TEST(MediaInfoStreams, LensTextsTheRendererCannotUseAreRefused) {
    const std::string zeroFov = "2_940_960_960_0_0_0_940_2880_960_180_0_0_3840_1920_0_0_0_190";
    const struct {
        const char* what;
        std::string lens, serial, calibration;
        int32_t device;
    } cases[] = {
        {"usable, K8", kTwo, "k8A0042", kTwo, PANO_DEVICE_TWO_LENS},
        {"field of view 0, K8", zeroFov, "K8A0042", "", 0},
        {"one lens of \".\" alone", "5_._._._._._._._._.", "KV1", "", 0},
        {"one lens, field of view 0", "5_500_960_960_1920_1920_0_0_0_0", "KV1", "", 0},
        {"usable one lens", kOne, "KV1", kOne, 0},
        {"a two-lens text of another camera, not drawn", zeroFov, "KV1", zeroFov, 0},
    };
    kvtest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string flv = dir.file("live.flv");
        ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=64x32:r=10 -t 0.5 -c:v flv1 "
                              "-metadata lens_param=" + kvtest::shellQuote(c.lens) + " -metadata device_sn=" +
                              kvtest::shellQuote(c.serial) + " " + kvtest::shellQuote(flv)),
                  0);
        StreamOutcome s = probe(flv, 10000000);
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.rec.info.width, 64);
        EXPECT_EQ(std::string(s.rec.info.calibration), c.calibration);
        EXPECT_EQ(s.rec.info.deviceType, c.device);
    }
}

TEST(MediaInfoStreams, SilentPeerTimesOutAndRefusedPeerFails) {
    {
        LoopbackServer silent("", false);
        StreamOutcome s = probe(silent.url("live.flv"), 1000000);
        EXPECT_FALSE(s.ok);
        EXPECT_GE(s.seconds, 0.9);
        EXPECT_LT(s.seconds, 5.0);
        EXPECT_EQ(s.out, "ffmpeg operation timeout!");
        EXPECT_EQ(s.rec.info.mediaKind, PANO_MEDIA_KIND_OTHER);
        EXPECT_EQ(s.rec.info.width, -1);
    }
    int port = 0;
    {
        LoopbackServer gone("", false);
        port = std::stoi(gone.url("").substr(std::strlen("http://127.0.0.1:")));
    }
    StreamOutcome s = probe("http://127.0.0.1:" + std::to_string(port) + "/x.flv", 5000000);
    EXPECT_FALSE(s.ok);
    EXPECT_LT(s.seconds, 4.0);
    EXPECT_EQ(s.out.find("timeout"), std::string::npos);
}

}  // namespace
