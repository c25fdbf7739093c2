// The Converter program: the twelve argument slots, its progress lines on
// standard error and its exit codes.
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>

#include "tests/common/broken_media.h"
#include "tests/common/wait_for.h"
#include "tests/torvane/torvane_media.h"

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
            KV_SKIP_MISSING("ffmpeg/ffprobe not on PATH");
        }
    }

    // `limits` are shell commands run before the converter (e.g. "ulimit -f 64");
    // `wrapper` a command the converter runs under (e.g. "timeout 60").
    ConverterRun convert(const std::vector<std::string>& slots, const std::string& limits = "",
                         const std::string& wrapper = "")
    {
        std::string cmd = limits + (limits.empty() ? "" : "; ") + "HOME=" + kvtest::shellQuote(tmp.path()) +
                          " exec " + wrapper + (wrapper.empty() ? "" : " ") + kvtest::shellQuote(CONVERTER_EXE);
        for (const std::string& s : slots) {
            cmd += " " + kvtest::shellQuote(s);
        }
        const std::string errFile = tmp.file("stderr.txt");
        ConverterRun run;
        for (int attempt = 1;; ++attempt) {
            run.status = kvtest::run(cmd + " >/dev/null 2>" + kvtest::shellQuote(errFile));
            run.err = kvtest::readFile(errFile);
            if (run.status == 0 || attempt == 3 || !kvtest::leakCheckerCrashed(run.err)) break;
        }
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
    EXPECT_EQ(tvtest::probe(out, "v", "stream=nb_read_frames"), "25");
    EXPECT_EQ(tvtest::probe(out, "a", "format_tags=title"), "conv title");
    // x264 records its rate control in the stream: 4 Mbps -> 4000 kbit/s.
    EXPECT_NE(kvtest::readFile(out).find("bitrate=4000"), std::string::npos);
    const std::vector<uint8_t> ref = tvtest::decodeRgb(tvtest::fixture("pattern.png"), "scale=640:320");
    const std::vector<uint8_t> frames = tvtest::decodeRgb(out);
    const size_t bytes = 640 * 320 * 3;
    ASSERT_EQ(ref.size(), bytes);
    ASSERT_EQ(frames.size(), 25 * bytes);
    EXPECT_GE(tvtest::psnr(frames.data() + 12 * bytes, ref.data(), bytes), 36.0);
}

// "3": no lens correction: every frame (the first too) is the decoded
// picture, at the source's levels. The fixture is limited-range BT.709, so
// a conversion with full-range coefficients, or a full-range tag on the
// output, shows at once against the source as it is tagged.
TEST_F(ConverterTest, PlainVideoKeepsTheSourcesPicturesAndLevels)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe25.mp4");
    const std::string out = tmp.file("plain.mp4");
    const ConverterRun run = convert(slots("video", input, out, "960", "480", "", "3"));
    ASSERT_EQ(run.status, 0) << run.err;
    expectRisingTo100(run);
    EXPECT_EQ(tvtest::probe(out, "v", "stream=nb_read_frames"), "25");
    EXPECT_EQ(tvtest::probe(out, "v", "stream=color_range"), tvtest::probe(input, "v", "stream=color_range"));
    EXPECT_EQ(tvtest::probe(out, "v", "stream=color_space"), tvtest::probe(input, "v", "stream=color_space"));
    // Both decoded by ffmpeg as their tags say.
    const std::vector<uint8_t> expected = tvtest::decodeRgb(input);
    const std::vector<uint8_t> got = tvtest::decodeRgb(out);
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_EQ(got.size(), 25u * 960 * 480 * 3);
    const double db = tvtest::psnr(got.data(), expected.data(), got.size());
    std::printf("plain export against its source as tagged: %.2f dB\n", db);
    EXPECT_GE(db, 40.0);

    // A size larger than the decoded picture scales it, never reads past it.
    const std::string big = tmp.file("plain_big.mp4");
    const ConverterRun larger = convert(slots("video", input, big, "1920", "960", "", "3"));
    ASSERT_EQ(larger.status, 0) << larger.err;
    EXPECT_EQ(tvtest::probe(big, "v", "stream=width"), "1920");
    EXPECT_EQ(tvtest::probe(big, "v", "stream=nb_read_frames"), "25");
    const std::vector<uint8_t> bigFrames = tvtest::decodeRgb(big, "scale=960:480");
    ASSERT_EQ(bigFrames.size(), expected.size());
    EXPECT_GE(tvtest::psnr(bigFrames.data(), expected.data(), expected.size()), 35.0);
}

// Times (seconds) of the frames whose mean luma is above 100, and of the
// starts of sound after silence, as ffmpeg's own filters see them.
std::vector<double> flashTimes(const std::string& path)
{
    std::string out;
    kvtest::run("ffmpeg -nostdin -v error -i " + kvtest::shellQuote(path) +
                    " -an -vf 'signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG:file=-' -f null -",
                &out);
    std::vector<double> times;
    std::istringstream lines(out);
    double t = -1.0;
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("pts_time:");
        if (at != std::string::npos) {
            t = std::atof(line.c_str() + at + 9);
        } else if (line.rfind("lavfi.signalstats.YAVG=", 0) == 0 && std::atof(line.c_str() + 23) > 100.0) {
            times.push_back(t);
        }
    }
    return times;
}

std::vector<double> beepTimes(const std::string& path)
{
    std::string out;
    kvtest::run("ffmpeg -nostdin -v info -i " + kvtest::shellQuote(path) +
                    " -vn -af silencedetect=n=-20dB:d=0.05 -f null - 2>&1",
                &out);
    std::vector<double> times;
    for (size_t at = out.find("silence_end: "); at != std::string::npos; at = out.find("silence_end: ", at + 1)) {
        times.push_back(std::atof(out.c_str() + at + 13));
    }
    return times;
}

double rateOf(const std::string& fraction)
{
    const size_t slash = fraction.find('/');
    const double num = std::atof(fraction.c_str());
    const double den = slash == std::string::npos ? 1.0 : std::atof(fraction.c_str() + slash + 1);
    return den > 0 ? num / den : 0.0;
}

// Clips that flash white while a beep starts: after the export every frame
// is there, at the source's exact rate (a variable one too), and each flash
// still comes with its beep (within half a frame), where the source has it.
TEST_F(ConverterTest, PictureAndSoundStayTogether)
{
    const struct Case {
        const char* clip;
        const char* layout;
        const char* size[2];
    } cases[] = {
        {"torvane/flash_dual.mp4", "1", {"480", "240"}},   // two lenses, 30 fps, 3 s
        {"torvane/flash_2997.mp4", "3", {"320", "160"}},   // plain, 30000/1001 fps, 20 s
        {"torvane/flash_vfr.mp4", "3", {"320", "160"}},    // plain, 10 fps then 50 fps, 6 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        KV_REQUIRE_FIXTURE(input, c.clip);
        const std::string out = tmp.file("flash.mp4");
        const ConverterRun run = convert(slots("video", input, out, c.size[0], c.size[1], "", c.layout));
        ASSERT_EQ(run.status, 0) << run.err;

        const std::string rate = tvtest::probe(input, "v", "stream=r_frame_rate");
        EXPECT_EQ(tvtest::probe(out, "v", "stream=r_frame_rate"), rate);
        EXPECT_EQ(tvtest::probe(out, "v", "stream=nb_read_frames"), tvtest::probe(input, "v", "stream=nb_read_frames"));
        const double frame = 1.0 / rateOf(rate);
        ASSERT_GT(frame, 0.0);
        const double sourceLength = std::atof(tvtest::probe(input, "v", "stream=duration").c_str());
        const double length = std::atof(tvtest::probe(out, "v", "stream=duration").c_str());
        EXPECT_NEAR(length, sourceLength, frame / 2);

        const std::vector<double> sourceFlashes = flashTimes(input);
        const std::vector<double> flashes = flashTimes(out);
        const std::vector<double> beeps = beepTimes(out);
        ASSERT_EQ(sourceFlashes.size(), 2u);
        ASSERT_EQ(flashes.size(), 2u);
        ASSERT_GE(beeps.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            std::printf("%s: flash %zu at %.4f s (source %.4f s), beep at %.4f s\n", c.clip, i, flashes[i],
                        sourceFlashes[i], beeps[i]);
            EXPECT_NEAR(flashes[i], beeps[i], frame / 2) << "flash " << i;
            EXPECT_NEAR(flashes[i], sourceFlashes[i], frame / 2) << "flash " << i;
        }
    }
}

// "0": one fisheye lens with the given "5_" text (the right circle): the top
// output row is the circle's centre, the middle of the front view.
TEST_F(ConverterTest, OneLensVideoUsesTheGivenText)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe25.mp4");
    const std::string out = tmp.file("one.mp4");
    const ConverterRun run = convert(slots("video", input, out, "480", "240", "5_240_720_240_960_480_190_0_0_0", "0"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tvtest::probe(out, "v", "stream=nb_read_frames"), "25");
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
        slots("image", photo, out, "800", "400", "2_200_200_200_180_0_0_200_600_200_0_0_0_800_400_0_0_195_190", "1"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tvtest::probe(out, "v", "stream=width"), "800");
    EXPECT_EQ(tvtest::probe(out, "v", "stream=height"), "400");
}

// x264 takes no odd height: the Converter fails and says that the encoder
// refused the size, not that the input could not be opened.
TEST_F(ConverterTest, RefusedSizeNamesTheEncoderStep)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe25.mp4");
    for (const char* layout : {"1", "3"}) {
        SCOPED_TRACE(layout);
        const std::string out = tmp.file("odd.mp4");
        const ConverterRun run = convert(slots("video", input, out, "962", "481", "", layout));
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_NE(run.err.find("encoder refused"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("962 x 481"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("open file fail"), std::string::npos) << run.err;
    }
}

// Each run appends its log to one file under HOME: an old log of 12 MB is
// cut to its last few megabytes, and the new run's lines follow.
TEST_F(ConverterTest, StitchLogStaysBounded)
{
    KV_REQUIRE_FIXTURE(photo, "torvane/pattern.png");
    const std::string folder = tmp.path() + "/AppData/Local/KaPlay";
    ASSERT_EQ(kvtest::run("mkdir -p " + kvtest::shellQuote(folder)), 0);
    const std::string log = folder + "/export_log.txt";
    {
        std::string old;
        for (int i = 0; old.size() < (12u << 20); ++i) {
            old += "[old] DEBUG - line " + std::to_string(i) + " of earlier exports\n";
        }
        ASSERT_TRUE(kvtest::writeFile(log, old));
    }
    const ConverterRun run = convert(slots("image", photo, tmp.file("photo.jpg"), "960", "480", "", "3"));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = kvtest::readFile(log);
    EXPECT_LE(text.size(), 8u << 20);
    EXPECT_GE(text.size(), 1u << 20);
    // It starts with a whole line of the old log, the new run follows.
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_EQ(first.rfind("[old] DEBUG - line ", 0), 0u) << first;
    EXPECT_NE(first.find(" of earlier exports"), std::string::npos) << first;
    EXPECT_NE(text.find("LOG INITIALISED"), std::string::npos);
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
        {"four-lens layout", slots("video", input, out, "640", "320", "", "2")},
        {"unknown layout", slots("video", input, out, "640", "320", "", "4")},
        {"layout with a leading zero", slots("video", input, out, "640", "320", "", "01")},
        {"layout past 32 bits", slots("video", input, out, "640", "320", "", "4294967297")},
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

// Inputs that cannot give the export they ask for end in the stitch
// failure code, with the reason on standard error and nothing at the output
// path, soon: a sound sample whose size reads about 512 MB (FFmpeg fails it
// on every read), a picture chunk past the end of the file (the input stops
// at a third of its length), and calibration texts the renderer cannot draw
// from, given in the slot or carried by the clip. The time limit only tells
// a run that never ends from one that does.
TEST_F(ConverterTest, InputsThatCannotBeExportedFailSoonAndLeaveNothing)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe30.mp4");
    const std::string huge = tmp.file("huge_sample.mp4");
    ASSERT_TRUE(kvtest::hugeSoundSampleCopy(input, 30, huge));
    const std::string cut = tmp.file("chunk_past_end.mp4");
    ASSERT_TRUE(kvtest::pictureChunkPastEndCopy(input, 1.0 / 3, cut));
    const std::string zeroSizes = "2_240_240_240_180_0_0_240_720_240_0_0_0_0_0_0_0_190_190";
    const std::string zeroFov = "2_240_240_240_180_0_0_240_720_240_0_0_0_960_480_0_0_0_190";
    std::string dots = "2";
    for (int i = 1; i < 19; ++i) dots += "_.";
    const std::string tagged = tmp.file("tagged_zero_fov.mp4");
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -y -i " + kvtest::shellQuote(input) +
                          " -c copy -metadata original_format=" + zeroFov + " -movflags use_metadata_tags " +
                          kvtest::shellQuote(tagged)),
              0);
    const std::string photo = tmp.file("photo.png");
    ASSERT_TRUE(tvtest::writeFirstPicture(input, photo));
    const struct Case {
        const char* what;
        const char* kind;
        std::string source;
        std::string calibration;
        const char* layout;
        const char* reason;
    } cases[] = {
        {"a sound sample that never reads", "video", huge, tvtest::kDualCalibration, "1",
         "reading the input failed"},
        {"a picture chunk past the end", "video", cut, tvtest::kDualCalibration, "1", "the input's pictures ended at"},
        {"the same, without lens correction", "video", cut, "", "3", "the input's pictures ended at"},
        {"sizes 0", "video", input, zeroSizes, "1", "no usable lens calibration"},
        {"field of view 0", "video", input, zeroFov, "1", "no usable lens calibration"},
        {"fields of \".\" alone", "video", input, dots, "1", "no usable lens calibration"},
        {"the clip's own text, field of view 0", "video", tagged, "", "1", "no usable lens calibration"},
        {"one lens, sizes 0", "video", input, "5_240_720_240_0_0_190_0_0_0", "0", "no usable lens calibration"},
        {"a photo, field of view 0", "image", photo, zeroFov, "1", "no usable lens calibration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir outDir;
        const std::string out = outDir.file(std::string("out.") + (std::string(c.kind) == "video" ? "mp4" : "jpg"));
        const ConverterRun run =
            convert(slots(c.kind, c.source, out, "640", "320", c.calibration, c.layout), "", "timeout -s KILL 120");
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_TRUE(run.progress.empty() || run.progress.back() < 100) << run.err;
        EXPECT_EQ(namesIn(outDir.path()), std::set<std::string>{}) << run.err;
    }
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
    ASSERT_TRUE(tvtest::writeFirstPicture(input, photo));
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

// In a forked child: becomes the Converter with these slots.
[[noreturn]] void execConverter(const std::vector<std::string>& slots)
{
    std::vector<char*> argv{const_cast<char*>(CONVERTER_EXE)};
    for (const std::string& a : slots) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(CONVERTER_EXE, argv.data());
    ::_exit(127);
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
            execConverter(slots("video", input, out, "640", "320", "", "1"));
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
    KV_REQUIRE_FIXTURE(clip, "torvane/dfe25.mp4");
    // The path is the point, not the length: five pictures of the clip.
    const std::string input = tmp.file("five.mp4");
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -y -i " + kvtest::shellQuote(clip) +
                          " -frames:v 5 -c:v libx264 -preset ultrafast -c:a copy -movflags use_metadata_tags "
                          "-map_metadata 0 " + kvtest::shellQuote(input)),
              0);
    const std::string photo = tmp.file("long_src.png");
    ASSERT_TRUE(tvtest::writeFirstPicture(input, photo));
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

// A clip whose timestamps pause for 40 s is written as fast as the same clip
// without the pause (nothing waits for the media's clock), and the pause is
// kept: the pictures after it, and their sound, come 40 s later as in the
// source. Both runs are compared in this test, so a busy machine slows both.
TEST_F(ConverterTest, APauseInTheTimestampsIsKeptNotWaitedFor)
{
    KV_REQUIRE_FIXTURE(plain, "torvane/flash_dual.mp4");
    KV_REQUIRE_FIXTURE(paused, "torvane/gap_dual.mp4");
    const auto timedConvert = [this](const std::string& in, const std::string& out, ConverterRun* run) {
        const auto t0 = std::chrono::steady_clock::now();
        *run = convert(slots("video", in, out, "480", "240", "", "1"));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    ConverterRun plainRun, pausedRun;
    const std::string plainOut = tmp.file("plain.mp4");
    const std::string pausedOut = tmp.file("paused.mp4");
    const double plainSeconds = timedConvert(plain, plainOut, &plainRun);
    const double pausedSeconds = timedConvert(paused, pausedOut, &pausedRun);
    ASSERT_EQ(plainRun.status, 0) << plainRun.err;
    ASSERT_EQ(pausedRun.status, 0) << pausedRun.err;
    std::printf("3 s of pictures: %.2f s to export without a pause, %.2f s with a 40 s pause\n", plainSeconds,
                pausedSeconds);
    // Waiting out the pause would add 40 s to a run of a few seconds.
    EXPECT_LT(pausedSeconds, 2.0 * plainSeconds + 1.0);
    expectRisingTo100(pausedRun);

    EXPECT_EQ(tvtest::probe(pausedOut, "v", "stream=nb_read_frames"), "90");
    const std::vector<double> sourceFlashes = flashTimes(paused);
    const std::vector<double> flashes = flashTimes(pausedOut);
    const std::vector<double> beeps = beepTimes(pausedOut);
    ASSERT_EQ(sourceFlashes.size(), 2u);
    ASSERT_EQ(flashes.size(), 2u);
    ASSERT_GE(beeps.size(), 2u);
    EXPECT_GT(sourceFlashes[1], 42.0);
    const double frame = 1.0 / 30;
    for (size_t i = 0; i < 2; ++i) {
        std::printf("paused clip: flash %zu at %.4f s (source %.4f s), beep at %.4f s\n", i, flashes[i],
                    sourceFlashes[i], beeps[i]);
        EXPECT_NEAR(flashes[i], sourceFlashes[i], frame / 2) << "flash " << i;
        EXPECT_NEAR(flashes[i], beeps[i], frame / 2) << "flash " << i;
    }
    const double length = std::atof(tvtest::probe(pausedOut, "v", "stream=duration").c_str());
    EXPECT_NEAR(length, std::atof(tvtest::probe(paused, "v", "stream=duration").c_str()), frame / 2);
}

// A clip whose time scale is broken (FFmpeg reads its pictures a second
// apart while the container says 2 s): the progress follows the pictures
// done, rising all the way, instead of sitting at its end while they are made.
TEST_F(ConverterTest, ProgressFollowsThePicturesWhateverTheStatedDuration)
{
    KV_REQUIRE_FIXTURE(input, "torvane/zero_scale.mp4");
    const std::string out = tmp.file("scale.mp4");
    const ConverterRun run = convert(slots("video", input, out, "320", "160", "", "3"));
    ASSERT_EQ(run.status, 0) << run.err;
    expectRisingTo100(run);
    // One line for most of the 60 pictures, not a few before the stated end.
    EXPECT_GE(run.progress.size(), 30u);
    EXPECT_EQ(tvtest::probe(out, "v", "stream=nb_read_frames"), "60");
}

// Progress is the work done: the pictures stitched against the stream's
// pictures. A clip that starts at 1000 s, a container that says 300 s, sound
// longer than the pictures, or a 40 s pause in the timestamps: each bar
// starts near 0, rises in steps of a picture or two and reaches the high 90s
// before the 100 that comes with the output.
TEST_F(ConverterTest, ProgressRisesInEvenStepsWhateverTheTimes)
{
    const struct {
        const char* name;
        const char* w;
        const char* h;
        const char* layout;
    } cases[] = {
        {"start1000.mp4", "320", "160", "3"},
        {"long_container.mp4", "320", "160", "3"},
        {"long_sound.mp4", "320", "160", "3"},
        {"gap_dual.mp4", "480", "240", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV_REQUIRE_FIXTURE(input, std::string("torvane/") + c.name);
        const std::string out = tmp.file(std::string("p_") + c.name);
        const ConverterRun run = convert(slots("video", input, out, c.w, c.h, "", c.layout));
        ASSERT_EQ(run.status, 0) << run.err;
        expectRisingTo100(run);
        std::string seen;
        for (const int p : run.progress) seen += " " + std::to_string(p);
        std::printf("%s:%s\n", c.name, seen.c_str());
        // 90 pictures: a line every whole percent, a step of one or two.
        ASSERT_GE(run.progress.size(), 40u) << seen;
        EXPECT_LE(run.progress.front(), 3) << seen;
        EXPECT_GE(run.progress[run.progress.size() - 2], 95) << seen;
        int widest = 0;
        for (size_t i = 1; i + 1 < run.progress.size(); ++i) {
            widest = std::max(widest, run.progress[i] - run.progress[i - 1]);
        }
        EXPECT_LE(widest, 3) << seen;
        EXPECT_EQ(tvtest::probe(out, "v", "stream=nb_read_frames"), "90");
    }
}

// Handed an open file (as the player does), the Converter writes the video
// or photo into it and nothing at the output path: an earlier export there
// stays as it was. A descriptor that is no writable file, or the input
// itself, is refused before any work.
TEST_F(ConverterTest, AHandedFileGetsTheOutputAndThePathKeepsWhatItHeld)
{
    KV_REQUIRE_FIXTURE(video, "torvane/flash_dual.mp4");
    KV_REQUIRE_FIXTURE(clip, "torvane/dfe30.mp4");
    const std::string photo = tmp.file("handed_src.png");
    ASSERT_TRUE(tvtest::writeFirstPicture(clip, photo));
    const std::string earlier = "an earlier export";
    const struct {
        const char* kind;
        std::string input;
        const char* name;
        const char* w;
        const char* h;
        const char* calibration;
    } cases[] = {
        {"video", video, "handed.mp4", "480", "240", ""},
        {"image", photo, "handed.jpg", "960", "480", tvtest::kDualCalibration},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        for (const bool existing : {false, true}) {
            kvtest::TempDir outDir;
            const std::string out = outDir.file(c.name);
            if (existing) ASSERT_TRUE(kvtest::writeFile(out, earlier));
            // Unnamed, as the player hands it: a file opened and removed at once.
            const std::string handed = outDir.file(".handed");
            const ConverterRun run = convert(slots(c.kind, c.input, out, c.w, c.h, c.calibration, "1"),
                                             "exec 9<>" + kvtest::shellQuote(handed) + "; rm " +
                                                 kvtest::shellQuote(handed) + "; export KAVOPLAY_OUTPUT_FD=9");
            ASSERT_EQ(run.status, 0) << run.err;
            expectRisingTo100(run);
            EXPECT_EQ(kvtest::readFile(out), existing ? earlier : "");
            // Nothing new beside it either (a photo is staged there on its way).
            EXPECT_EQ(namesIn(outDir.path()), existing ? std::set<std::string>{c.name} : std::set<std::string>{});
        }
    }

    // The result itself, read through a named handed file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        kvtest::TempDir outDir;
        const std::string out = outDir.file(c.name);
        const std::string handed = outDir.file(std::string("result_") + c.name);
        const ConverterRun run = convert(slots(c.kind, c.input, out, c.w, c.h, c.calibration, "1"),
                                         "exec 9<>" + kvtest::shellQuote(handed) + "; export KAVOPLAY_OUTPUT_FD=9");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(tvtest::probe(handed, "v", "stream=width"), c.w);
        EXPECT_EQ(tvtest::probe(handed, "v", "stream=height"), c.h);
        EXPECT_EQ(namesIn(outDir.path()), std::set<std::string>{std::string("result_") + c.name});
    }

    // Refused: no number, a file open for reading only, the input itself.
    kvtest::TempDir outDir;
    const std::string out = outDir.file("refused.mp4");
    const std::string inputCopy = outDir.file("input.mp4");
    ASSERT_EQ(kvtest::run("cp " + kvtest::shellQuote(video) + " " + kvtest::shellQuote(inputCopy)), 0);
    const std::string inputBytes = kvtest::readFile(inputCopy);
    const std::string readOnly = outDir.file("read_only");
    ASSERT_TRUE(kvtest::writeFile(readOnly, "kept"));
    const std::string refusals[] = {
        "export KAVOPLAY_OUTPUT_FD=nine",
        "exec 9<" + kvtest::shellQuote(readOnly) + "; export KAVOPLAY_OUTPUT_FD=9",
        "exec 9<>" + kvtest::shellQuote(inputCopy) + "; export KAVOPLAY_OUTPUT_FD=9",
    };
    for (const std::string& how : refusals) {
        const ConverterRun run = convert(slots("video", inputCopy, out, "480", "240", "", "1"), how);
        EXPECT_EQ(run.status, 2) << how << ": " << run.err;
        EXPECT_TRUE(run.progress.empty()) << how;
    }
    EXPECT_EQ(kvtest::readFile(readOnly), "kept");
    EXPECT_TRUE(kvtest::readFile(inputCopy) == inputBytes);
    EXPECT_FALSE(exists(out));
}

// A photo wider than the player's textures (10240 x 5120) is exported at its
// own size, and it is the photo: its picture matches the source's.
TEST_F(ConverterTest, ATenThousandPixelPhotoIsExportedAtItsOwnSize)
{
    KV_REQUIRE_FIXTURE(pattern, "torvane/pattern.png");
    const std::string source = tmp.file("wide.png");
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -i " + kvtest::shellQuote(pattern) +
                          " -vf scale=10240:5120:flags=bicubic -y " + kvtest::shellQuote(source)),
              0);
    const std::string out = tmp.file("wide_360.jpg");
    const ConverterRun run = convert(slots("image", source, out, "10240", "5120", "", "3"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tvtest::probe(out, "v", "stream=width"), "10240");
    EXPECT_EQ(tvtest::probe(out, "v", "stream=height"), "5120");
    const std::vector<uint8_t> ref = tvtest::decodeRgb(source, "scale=640:320");
    const std::vector<uint8_t> got = tvtest::decodeRgb(out, "scale=640:320");
    ASSERT_EQ(ref.size(), 640u * 320 * 3);
    ASSERT_EQ(got.size(), ref.size());
    const double db = tvtest::psnr(got.data(), ref.data(), ref.size());
    std::printf("10240 x 5120 photo against its source: %.2f dB\n", db);
    EXPECT_GE(db, 30.0);
}

// A photo tagged to be shown turned (EXIF Orientation 6) is stitched from its
// pixels as stored, which the lens text describes: the same picture as the
// untagged photo.
TEST_F(ConverterTest, AnExifTurnedPhotoIsStitchedFromItsStoredPixels)
{
    if (!kvtest::haveProgram("exiftool")) {
        KV_SKIP_MISSING("exiftool not on PATH");
    }
    KV_REQUIRE_FIXTURE(input, "torvane/dfe30.mp4");
    const std::string plain = tmp.file("lenses.jpg");
    const std::string turned = tmp.file("lenses_turned.jpg");
    ASSERT_TRUE(tvtest::writeFirstPicture(input, plain));
    ASSERT_EQ(kvtest::run("cp " + kvtest::shellQuote(plain) + " " + kvtest::shellQuote(turned) +
                          " && exiftool -q -n -Orientation=6 -overwrite_original -- " + kvtest::shellQuote(turned)),
              0);
    std::string orientation;
    kvtest::run("exiftool -s3 -n -Orientation -- " + kvtest::shellQuote(turned), &orientation);
    ASSERT_EQ(orientation.substr(0, 1), "6");

    std::vector<uint8_t> pictures[2];
    const std::string sources[2] = {plain, turned};
    for (int i = 0; i < 2; ++i) {
        const std::string out = tmp.file("photo" + std::to_string(i) + ".jpg");
        const ConverterRun run =
            convert(slots("image", sources[i], out, "960", "480", tvtest::kDualCalibration, "1"));
        ASSERT_EQ(run.status, 0) << run.err;
        pictures[i] = tvtest::decodeRgb(out);
        ASSERT_EQ(pictures[i].size(), 960u * 480 * 3);
    }
    const double db = tvtest::psnr(pictures[1].data(), pictures[0].data(), pictures[0].size());
    std::printf("turned photo against the untagged one: %.2f dB\n", db);
    EXPECT_GE(db, 60.0);
    // Both are the pattern the lenses were made from.
    const std::vector<uint8_t> ref = tvtest::decodeRgb(tvtest::fixture("pattern.png"));
    ASSERT_EQ(ref.size(), pictures[1].size());
    EXPECT_GE(tvtest::psnr(pictures[1].data(), ref.data(), ref.size()), 30.0);
}

// A size this machine cannot draw is refused with a message and a failure
// code, and nothing is written; it is never made smaller behind the user's back.
TEST_F(ConverterTest, AnImpossibleSizeIsRefused)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe25.mp4");
    const std::string photo = tmp.file("big_src.png");
    ASSERT_TRUE(tvtest::writeFirstPicture(input, photo));
    const struct {
        const char* kind;
        std::string source;
        const char* name;
    } cases[] = {{"image", photo, "huge.jpg"}, {"video", input, "huge.mp4"}};
    for (const auto& c : cases) {
        kvtest::TempDir outDir;
        const std::string out = outDir.file(c.name);
        const ConverterRun run =
            convert(slots(c.kind, c.source, out, "40000", "20000", tvtest::kDualCalibration, "1"));
        EXPECT_EQ(run.status, 3) << c.kind << ": " << run.err;
        EXPECT_NE(run.err.find("40000 x 20000"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("larger than this machine can draw"), std::string::npos) << run.err;
        EXPECT_TRUE(namesIn(outDir.path()).empty()) << c.kind;
        EXPECT_TRUE(run.progress.empty() || run.progress.back() < 100) << c.kind;
    }
}

// Killed while it stitches a photo, or while it writes it, the Converter
// leaves nothing in the output folder: the photo is staged under no name.
TEST_F(ConverterTest, AKilledPhotoExportLeavesNothing)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe30.mp4");
    const std::string photo = tmp.file("kill_src.png");
    ASSERT_TRUE(tvtest::writeFirstPicture(input, photo));
    const std::string log = tmp.path() + "/AppData/Local/KaPlay/export_log.txt";
    // The moments to kill at: once the stitch has begun, and once the
    // output folder is open for the finished photo.
    for (const bool atWrite : {false, true}) {
        SCOPED_TRACE(atWrite ? "while writing" : "while stitching");
        kvtest::TempDir outDir;
        const std::string out = outDir.file("killed.jpg");
        const size_t logBefore = kvtest::readFile(log).size();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setenv("HOME", tmp.path().c_str(), 1);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            execConverter(slots("image", photo, out, "4096", "2048", tvtest::kDualCalibration, "1"));
        }
        const auto stitching = [&] {
            return kvtest::readFile(log).find("StitchImage()", logBefore) != std::string::npos;
        };
        // An open file in the output folder: the staged photo being written.
        const auto writing = [&] {
            const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
            bool found = false;
            if (DIR* d = ::opendir(fds.c_str())) {
                while (const dirent* e = ::readdir(d)) {
                    char target[4096];
                    const ssize_t n = ::readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
                    if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(outDir.path() + "/", 0) == 0) {
                        found = true;
                    }
                }
                ::closedir(d);
            }
            return found;
        };
        int status = 0;
        const auto ended = [&] { return ::waitpid(pid, &status, WNOHANG) == pid; };
        bool exited = false;
        const bool caught = kvtest::waitFor([&] {
            exited = exited || ended();
            return exited || (atWrite ? writing() : stitching());
        });
        if (!exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(caught);
        if (exited) {
            // The write is a matter of milliseconds; a run that ended first
            // must have left the whole photo.
            std::printf("%s: the run ended before it could be killed\n", atWrite ? "write" : "stitch");
            EXPECT_TRUE(atWrite) << "the stitch ended before it was seen";
            EXPECT_EQ(namesIn(outDir.path()), std::set<std::string>{"killed.jpg"});
            continue;
        }
        std::printf("%s: killed\n", atWrite ? "write" : "stitch");
        const std::set<std::string> left = namesIn(outDir.path());
        // The file stays open a moment after it is put in place: a kill
        // then finds the whole photo there, never a part of it.
        if (atWrite && left == std::set<std::string>{"killed.jpg"}) {
            const std::string jpeg = kvtest::readFile(out);
            EXPECT_TRUE(jpeg.size() > 4 && jpeg.compare(jpeg.size() - 2, 2, "\xFF\xD9") == 0) << jpeg.size();
            continue;
        }
        std::string names;
        for (const std::string& n : left) names += " " + n;
        EXPECT_TRUE(left.empty()) << "left:" << names;
    }
}

}  // namespace
