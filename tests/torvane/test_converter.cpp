// The Converter program: the twelve argument slots, its progress lines on
// standard error and its exit codes.
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "torvane_media.h"

namespace {

struct ConverterRun {
    int status = -1;
    std::string err;
    std::vector<int> progress;  // values of the "Export_Progress" lines
};

class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvtest::haveProgram("ffmpeg") || !kvtest::haveProgram("ffprobe")) {
            GTEST_SKIP() << "ffmpeg/ffprobe not installed";
        }
    }

    // `limits` are shell commands run before the converter (e.g. "ulimit -f 64").
    ConverterRun convert(const std::vector<std::string>& slots, const std::string& limits = "")
    {
        std::string cmd = limits + (limits.empty() ? "" : "; ") + "HOME=" + kvtest::shellQuote(tmp.path()) +
                          " exec " + kvtest::shellQuote(CONVERTER_EXE);
        for (const std::string& s : slots) {
            cmd += " " + kvtest::shellQuote(s);
        }
        const std::string errFile = tmp.file("stderr.txt");
        ConverterRun run;
        run.status = kvtest::run(cmd + " >/dev/null 2>" + kvtest::shellQuote(errFile));
        run.err = kvtest::readFile(errFile);
        std::istringstream lines(run.err);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Export_Progress ", 0) == 0) {
                run.progress.push_back(std::stoi(line.substr(16)));
            }
        }
        return run;
    }

    static std::vector<std::string> slots(const std::string& kind, const std::string& in, const std::string& out,
                                          const std::string& w, const std::string& h, const std::string& calib,
                                          const std::string& layout, const std::string& mbps = "4",
                                          const std::string& title = "conv title")
    {
        return {kind, in, out, "960", "480", w, h, calib, layout, mbps, title, "25"};
    }

    kvtest::TempDir tmp;
};

void expectRisingTo100(const ConverterRun& run)
{
    ASSERT_FALSE(run.progress.empty()) << run.err;
    for (size_t i = 1; i < run.progress.size(); ++i) {
        EXPECT_GT(run.progress[i], run.progress[i - 1]) << i;
    }
    EXPECT_EQ(run.progress.back(), 100);
}

// Two lenses ("1"), the medium's own calibration (empty slot 7), pano and
// view size from slots 5 and 6, Mbps, title; a 25 fps source stays 25 fps.
TEST_F(ConverterTest, TwoLensVideoFollowsEverySlot)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe25.mp4");
    const std::string out = tmp.file("two.mp4");
    const ConverterRun run = convert(slots("video", input, out, "640", "320", "", "1"));
    ASSERT_EQ(run.status, 0) << run.err;
    expectRisingTo100(run);
    EXPECT_EQ(tvtest::probe(out, "v", "stream=width"), "640");
    EXPECT_EQ(tvtest::probe(out, "v", "stream=height"), "320");
    EXPECT_EQ(tvtest::probe(out, "v", "stream=r_frame_rate"), "25/1");
    EXPECT_EQ(tvtest::probe(out, "v", "stream=nb_read_frames"), "24");
    EXPECT_EQ(tvtest::probe(out, "a", "format_tags=title"), "conv title");
    // x264 records its rate control in the stream: 4 Mbps -> 4000 kbit/s.
    EXPECT_NE(kvtest::readFile(out).find("bitrate=4000"), std::string::npos);
    const std::vector<uint8_t> ref = tvtest::decodeRgb(tvtest::fixture("pattern.png"), "scale=640:320");
    const std::vector<uint8_t> frames = tvtest::decodeRgb(out);
    const size_t bytes = 640 * 320 * 3;
    ASSERT_EQ(ref.size(), bytes);
    ASSERT_EQ(frames.size(), 24 * bytes);
    EXPECT_GE(tvtest::psnr(frames.data() + 12 * bytes, ref.data(), bytes), 36.0);
}

// The picture mode 1 hands to the encoder: each decoded 4:2:0 sample turned
// into RGB with the full-range coefficients 1.402, 0.34414, 0.71414, 1.772.
std::vector<uint8_t> plainRgb(const std::vector<uint8_t>& yuv, int w, int h, int frames)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3 * frames);
    const size_t frameBytes = static_cast<size_t>(w) * h * 3 / 2;
    for (int f = 0; f < frames; ++f) {
        const uint8_t* Y = yuv.data() + f * frameBytes;
        const uint8_t* U = Y + w * h;
        const uint8_t* V = U + (w / 2) * (h / 2);
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                const float y = Y[r * w + c];
                const float u = U[(r / 2) * (w / 2) + c / 2] - 128.0f;
                const float v = V[(r / 2) * (w / 2) + c / 2] - 128.0f;
                const float px[3] = {y + 1.402f * v, y - 0.34414f * u - 0.71414f * v, y + 1.772f * u};
                for (int k = 0; k < 3; ++k) {
                    const int value = static_cast<int>(px[k]);
                    rgb[((static_cast<size_t>(f) * h + r) * w + c) * 3 + k] =
                        static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
                }
            }
        }
    }
    return rgb;
}

// "3": no lens correction, every frame (the first too) is the decoded picture.
TEST_F(ConverterTest, PlainVideoIsEncodedUnchanged)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe25.mp4");
    const std::string out = tmp.file("plain.mp4");
    const ConverterRun run = convert(slots("video", input, out, "960", "480", "", "3"));
    ASSERT_EQ(run.status, 0) << run.err;
    expectRisingTo100(run);
    EXPECT_EQ(tvtest::probe(out, "v", "stream=nb_read_frames"), "25");
    const std::vector<uint8_t> expected = plainRgb(tvtest::decodeRgb(input, "", "yuv420p"), 960, 480, 25);
    const std::vector<uint8_t> got = tvtest::decodeRgb(out);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_GE(tvtest::psnr(got.data(), expected.data(), got.size()), 36.0);

    // A size larger than the decoded picture scales it, never reads past it.
    const std::string big = tmp.file("plain_big.mp4");
    const ConverterRun larger = convert(slots("video", input, big, "1920", "960", "", "3"));
    ASSERT_EQ(larger.status, 0) << larger.err;
    EXPECT_EQ(tvtest::probe(big, "v", "stream=width"), "1920");
    EXPECT_EQ(tvtest::probe(big, "v", "stream=nb_read_frames"), "25");
}

// "0": one fisheye lens with the given "5_" text (the right circle): the top
// output row is the circle's centre, the middle of the front view.
TEST_F(ConverterTest, OneLensVideoUsesTheGivenText)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe25.mp4");
    const std::string out = tmp.file("one.mp4");
    const ConverterRun run = convert(slots("video", input, out, "480", "240", "5_240_720_240_960_480_190_0_0_0", "0"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tvtest::probe(out, "v", "stream=nb_read_frames"), "24");
    const std::vector<uint8_t> frame = tvtest::decodeRgb(out, "select=eq(n\\,10)");
    const std::vector<uint8_t> ref = tvtest::decodeRgb(tvtest::fixture("pattern.png"));
    ASSERT_EQ(frame.size(), 480u * 240 * 3);
    const size_t centre = (240 * 960 + 480) * 3;  // the pattern's straight-ahead point
    for (int k = 0; k < 3; ++k) {
        const double expected = std::pow(ref[centre + k] / 255.0, 1.0 / 0.85) * 255.0;
        EXPECT_NEAR(frame[(2 * 480 + 100) * 3 + k], expected, 12.0) << k;
    }
}

TEST_F(ConverterTest, ImageKindStitchesAPhoto)
{
    KV_REQUIRE_MEDIA(photo, "psv_dualfisheye.jpg");
    const std::string out = tmp.file("photo.jpg");
    const ConverterRun run = convert(
        slots("image", photo, out, "800", "400", "2_200_200_200_0_0_0_200_600_200_180_0_0_800_400_0_0_195_190", "1"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tvtest::probe(out, "v", "stream=width"), "800");
    EXPECT_EQ(tvtest::probe(out, "v", "stream=height"), "400");
}

TEST_F(ConverterTest, FailuresGiveNonZeroExitCodes)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe25.mp4");
    const std::string out = tmp.file("x.mp4");
    const ConverterRun missing = convert(slots("video", tmp.file("absent.mp4"), out, "640", "320", "", "1"));
    EXPECT_EQ(missing.status, 3) << missing.err;
    EXPECT_TRUE(kvtest::readFile(out).empty());

    const ConverterRun noFolder = convert(slots("video", input, tmp.file("no/such/folder.mp4"), "640", "320", "", "1"));
    EXPECT_NE(noFolder.status, 0);

    struct Case {
        const char* what;
        std::vector<std::string> args;
    } bad[] = {
        {"eleven slots", {"video", input, out, "960", "480", "640", "320", "", "1", "4", "t"}},
        {"unknown kind", slots("audio", input, out, "640", "320", "", "1")},
        {"width not a number", slots("video", input, out, "wide", "320", "", "1")},
        {"zero height", slots("video", input, out, "640", "0", "", "1")},
        {"unknown layout", slots("video", input, out, "640", "320", "", "2")},
        {"negative bit rate", slots("video", input, out, "640", "320", "", "1", "-4")},
        {"empty output", slots("video", input, "", "640", "320", "", "1")},
    };
    for (const Case& c : bad) {
        const ConverterRun run = convert(c.args);
        EXPECT_EQ(run.status, 2) << c.what << ": " << run.err;
        EXPECT_TRUE(run.progress.empty()) << c.what;
    }
}

// What a refused, failed, stopped or killed run leaves at the output path.

// The leading whole number of a text; 0 when there is none.
int leadingNumber(const std::string& text)
{
    int value = 0;
    std::istringstream(text) >> value;
    return value;
}

// The names in a folder, "." and ".." left out.
std::set<std::string> namesIn(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.insert(n);
            }
        }
        ::closedir(d);
    }
    return names;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// An output that is the input, by any name, is refused before anything is
// written: the input keeps every byte.
TEST_F(ConverterTest, AnOutputThatIsTheInputIsRefused)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe25.mp4");
    const std::string source = tmp.file("src.mp4");
    const std::string original = kvtest::readFile(input);
    ASSERT_EQ(::mkdir(tmp.file("sub").c_str(), 0755), 0);
    const struct {
        const char* what;
        std::string output;
        const char* kind;
    } cases[] = {
        {"the same path", source, "video"},
        {"a path through ..", tmp.file("sub/../src.mp4"), "video"},
        {"a symbolic link", tmp.file("link.mp4"), "video"},
        {"a hard link", tmp.file("hard.mp4"), "video"},
        {"the same path, image kind", source, "image"},
    };
    for (const auto& c : cases) {
        for (const char* name : {"src.mp4", "link.mp4", "hard.mp4"}) {
            ::unlink(tmp.file(name).c_str());
        }
        ASSERT_TRUE(kvtest::writeFile(source, original));
        ASSERT_EQ(::symlink(source.c_str(), tmp.file("link.mp4").c_str()), 0);
        ASSERT_EQ(::link(source.c_str(), tmp.file("hard.mp4").c_str()), 0);
        const ConverterRun run = convert(slots(c.kind, source, c.output, "640", "320", "", "1"));
        EXPECT_EQ(run.status, 2) << c.what << ": " << run.err;
        EXPECT_TRUE(run.progress.empty()) << c.what;
        EXPECT_TRUE(kvtest::readFile(source) == original) << c.what;
    }
}

// Writes that fail part-way (a file size limit stands in for a full disk:
// writes past it fail with EFBIG) end in a failure code, and the output path
// holds what it held before: nothing, or an earlier export.
TEST_F(ConverterTest, AFailedWriteIsAFailureAndLeavesTheOutputAsItWas)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe30.mp4");
    const std::string calib = tvtest::kDualCalibration;
    const std::string photo = tmp.file("photo_src.png");
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -y -i " + kvtest::shellQuote(input) + " -frames:v 1 " +
                          kvtest::shellQuote(photo)),
              0);
    const std::string earlier = "an earlier export, whole";
    const struct {
        const char* what;
        const char* kind;
        std::string source;
        const char* name;
        bool existing;
        int blocks;  // of 512 bytes
    } cases[] = {
        {"new video", "video", input, "v_new.mp4", false, 128},
        {"video over an earlier export", "video", input, "v_old.mp4", true, 128},
        {"new photo", "image", photo, "p_new.jpg", false, 8},
        {"photo over an earlier export", "image", photo, "p_old.jpg", true, 8},
    };
    for (const auto& c : cases) {
        kvtest::TempDir outDir;
        const std::string out = outDir.file(c.name);
        if (c.existing) {
            ASSERT_TRUE(kvtest::writeFile(out, earlier));
        }
        const std::set<std::string> before = namesIn(outDir.path());
        const ConverterRun run = convert(slots(c.kind, c.source, out, "640", "320", calib, "1"),
                                         "trap '' XFSZ; ulimit -f " + std::to_string(c.blocks));
        EXPECT_NE(run.status, 0) << c.what << ": " << run.err;
        if (c.existing) {
            EXPECT_TRUE(kvtest::readFile(out) == earlier) << c.what;
        } else {
            EXPECT_FALSE(exists(out)) << c.what;
        }
        EXPECT_EQ(namesIn(outDir.path()), before) << c.what;
    }
}

// A source of one picture: either an output with a picture in it, or a
// failure code and no file.
TEST_F(ConverterTest, AnOutputWithoutPicturesIsAFailure)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe25.mp4");
    const std::string one = tmp.file("one_picture.mp4");
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -y -i " + kvtest::shellQuote(input) +
                          " -frames:v 1 -an -c:v libx264 -movflags use_metadata_tags -map_metadata 0 " +
                          kvtest::shellQuote(one)),
              0);
    ASSERT_EQ(tvtest::probe(one, "v", "stream=nb_read_frames"), "1");
    const std::string out = tmp.file("one_360.mp4");
    const ConverterRun run = convert(slots("video", one, out, "640", "320", tvtest::kDualCalibration, "1"));
    if (run.status == 0) {
        EXPECT_GE(leadingNumber(tvtest::probe(out, "v", "stream=nb_read_frames")), 1) << run.err;
    } else {
        EXPECT_FALSE(exists(out)) << run.err;
    }
}

// Killed part-way, the converter leaves the output path as it was.
TEST_F(ConverterTest, AKilledRunLeavesTheOutputAsItWas)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe30.mp4");
    for (const bool existing : {false, true}) {
        kvtest::TempDir outDir;
        const std::string out = outDir.file("killed.mp4");
        const std::string earlier = "an earlier export, whole";
        if (existing) {
            ASSERT_TRUE(kvtest::writeFile(out, earlier));
        }
        const std::set<std::string> before = namesIn(outDir.path());
        int err[2];
        ASSERT_EQ(::pipe(err), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(err[1], 2);
            ::close(err[0]);
            ::close(err[1]);
            ::setenv("HOME", tmp.path().c_str(), 1);
            const std::vector<std::string> args = slots("video", input, out, "640", "320", "", "1");
            std::vector<char*> argv{const_cast<char*>(CONVERTER_EXE)};
            for (const std::string& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(CONVERTER_EXE, argv.data());
            ::_exit(127);
        }
        ::close(err[1]);
        // Kill it once a tenth of the frames is written.
        std::string seen;
        char buf[512];
        bool killed = false;
        ssize_t n;
        while (!killed && (n = ::read(err[0], buf, sizeof buf)) > 0) {
            seen.append(buf, static_cast<size_t>(n));
            for (size_t at = seen.find("Export_Progress "); at != std::string::npos;
                 at = seen.find("Export_Progress ", at + 1)) {
                if (leadingNumber(seen.substr(at + 16)) >= 10) {
                    ::kill(pid, SIGKILL);
                    killed = true;
                    break;
                }
            }
        }
        ::close(err[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(killed) << seen;
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
        if (existing) {
            EXPECT_TRUE(kvtest::readFile(out) == earlier);
        } else {
            EXPECT_FALSE(exists(out));
        }
        EXPECT_EQ(namesIn(outDir.path()), before);
    }
}

// Output paths longer than 1,023 characters, and file names of the longest
// kind, are used whole: the export lands at the path given, and the file
// named by the path's first 1,023 characters is left alone.
TEST_F(ConverterTest, LongOutputPathsAreUsedWhole)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe25.mp4");
    const std::string photo = tmp.file("long_src.png");
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -y -i " + kvtest::shellQuote(input) + " -frames:v 1 " +
                          kvtest::shellQuote(photo)),
              0);
    const std::string dir = tvtest::deepFolder(tmp.path());
    ASSERT_FALSE(dir.empty());
    const struct {
        const char* kind;
        std::string source;
        const char* suffix;
    } cases[] = {{"video", input, ".mp4"}, {"image", photo, ".jpg"}};
    for (const auto& c : cases) {
        const size_t fill = 1060 - dir.size() - 1 - std::strlen(c.kind) - std::strlen(c.suffix);
        const std::string out = dir + "/" + c.kind + std::string(fill, 'n') + c.suffix;
        ASSERT_EQ(out.size(), 1060u);
        const std::string cut = out.substr(0, 1023);
        ASSERT_EQ(cut.rfind('/'), dir.size());
        ASSERT_TRUE(kvtest::writeFile(cut, "unrelated file"));
        const ConverterRun run = convert(slots(c.kind, c.source, out, "640", "320", tvtest::kDualCalibration, "1"));
        EXPECT_EQ(run.status, 0) << c.kind << ": " << run.err;
        EXPECT_EQ(kvtest::readFile(cut), "unrelated file") << c.kind;
        EXPECT_EQ(tvtest::probe(out, "v", "stream=width"), "640") << c.kind;

        // A file name as long as the file system allows (255 bytes), replacing an earlier file.
        const std::string longest = tmp.file(c.kind + std::string(255 - std::strlen(c.kind) - 4, 'n') + c.suffix);
        ASSERT_TRUE(kvtest::writeFile(longest, "earlier"));
        const ConverterRun named = convert(slots(c.kind, c.source, longest, "640", "320", tvtest::kDualCalibration, "1"));
        EXPECT_EQ(named.status, 0) << c.kind << ": " << named.err;
        EXPECT_EQ(tvtest::probe(longest, "v", "stream=width"), "640") << c.kind;
    }
}

}  // namespace
