/*
 * Checks the MD5 digest against known vectors and the system's md5sum, and the image loader
 * against fixture pictures and a temporary cache folder. A loader test passes a Recorder as the
 * user pointer; callbacks from the loader's thread append a Result under the Recorder's mutex
 * while the test waits for a count. Tests stop the loader before reading the results without the
 * lock, which works because stop has ended the thread. Expected cache names come from md5sum, not
 * from Md5, so the loader is not measured against its own digest.
 */
#include "panoplayer/ImageLoader.h"
#include "platform/kv_picture.h"
#include "panoplayer/Md5.h"
#include "tests/common/exiftool_write.h"
#include "tests/common/test_support.h"
#include "tests/common/thread_count.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

using KavoPanoPlayer::DecodedImage;
using KavoPanoPlayer::ImageLoader;
using KavoPanoPlayer::ImageLoadRequest;
using KavoPanoPlayer::Md5;

namespace {


// What one callback saw.
struct Result {
    std::string path;
    int index;
    bool ok;
    int width, height, isJpeg;
    std::string cameraModel;
    // Stays zero for a failed load: callback fills it with the first RGBA pixel only when ok is
    // true and there are pixels.
    uint8_t firstPixel[4];
};

// Collects callbacks and lets a test wait for a number of them.
struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Result> results;
    // Must be set before start, because callback reads it without taking the lock.
    bool takePixels = false;
    bool afterStop = false;  // set by the test once stop has returned
    int callsAfterStop = 0;

    static void callback(void* user, std::string path, int index, DecodedImage* img, bool ok) {
        auto* self = static_cast<Recorder*>(user);
        Result r{path, index, ok, img->width, img->height, img->isJpeg, img->cameraModel, {}};
        if (ok && img->pixels) std::copy(img->pixels, img->pixels + 4, r.firstPixel);
        if (ok && self->takePixels) {
            // Runs after the size and first pixel were copied into r, since nothing may read the
            // buffer once it is freed.
            kv_picture_free(img->pixels);  // the receiver owns what it takes
            img->pixels = nullptr;
        }
        std::lock_guard<std::mutex> lock(self->m);
        if (self->afterStop) ++self->callsAfterStop;
        self->results.push_back(r);
        self->cv.notify_all();
    }

    // Gives false after 120 seconds. The predicate is tested under the lock before sleeping, so
    // results that came before this call count too, and so do more than n.
    bool waitFor(size_t n) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(120), [&] { return results.size() >= n; });
    }
};

ImageLoadRequest request(std::vector<std::string> paths, int maxWidth = 8192) {
    ImageLoadRequest r;
    r.paths = std::move(paths);
    // One entry serves all paths: the scaling test sends two paths with the single limit 1000 and
    // expects both pictures at that width.
    r.maxWidths.push_back(maxWidth);
    return r;
}

// MD5 of a text by the system's md5sum, a second implementation.
std::string md5sum(const std::string& text) {
    std::string out;
    // printf %s adds no newline and expands no escapes in the text, either of which would change
    // the digest.
    kvtest::run("printf %s " + kvtest::shellQuote(text) + " | md5sum", &out);
    return out.substr(0, 32);
}

bool copyFile(const std::string& from, const std::string& to) {
    const std::string data = kvtest::readFile(from);
    // Empty data counts as failure, so the cache test cannot go on with an empty picture file.
    return !data.empty() && kvtest::writeFile(to, data);
}

TEST(Md5, Rfc1321TestSuite) {
    const struct {
        const char* text;
        const char* hex;
    } vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.text);
        EXPECT_EQ(Md5(v.text).toHexString(), v.hex);
        // The same bytes fed in uneven pieces, the digest asked for between them.
        Md5 pieces{std::string()};
        const std::string t = v.text;
        // Pieces grow as 1, 3, 7, 15, 31: the 80-byte vector ends with a piece of 23, from byte 57
        // across the 64-byte block border. The empty text skips the loop.
        for (size_t at = 0, step = 1; at < t.size(); at += step, step = step * 2 + 1) {
            pieces.update(t.data() + at, std::min(step, t.size() - at));
            // The result is dropped: the call is there to show that finishing a digest does not
            // disturb the state that the next update continues from.
            pieces.digest();
        }
        EXPECT_EQ(pieces.toHexString(), v.hex);
        EXPECT_EQ(pieces.toHexString(), v.hex);  // asking again changes nothing
    }
}

TEST(Md5, LongInputAgreesWithMd5sum) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "http://example.invalid/" + std::to_string(i * 7919) + ".jpg?";
    EXPECT_EQ(Md5(text).toHexString(), md5sum(text));
}

TEST(ImageLoader, EveryPathIsReportedInOrderFailedOrNot) {
    KV_REQUIRE_FIXTURE(small, "panoplayer/small.png");
    kvtest::TempDir tmp;
    const std::string missing = tmp.file("missing.png");
    Recorder rec;
    ImageLoader loader(tmp.path() + "/");
    loader.start(request({missing, small}), &rec, &Recorder::callback);
    ASSERT_TRUE(rec.waitFor(2));
    loader.stop();
    ASSERT_EQ(rec.results.size(), 2u);
    EXPECT_EQ(rec.results[0].index, 0);
    EXPECT_FALSE(rec.results[0].ok);
    EXPECT_EQ(rec.results[0].path, missing);
    EXPECT_EQ(rec.results[1].index, 1);
    EXPECT_TRUE(rec.results[1].ok);
    EXPECT_EQ(rec.results[1].path, small);
    EXPECT_EQ(rec.results[1].width, 64);
    EXPECT_EQ(rec.results[1].height, 32);
    EXPECT_EQ(rec.results[1].isJpeg, 0);
    EXPECT_EQ(rec.results[1].cameraModel, "");
    // Top-left quadrant is red, as RGBA.
    EXPECT_NEAR(rec.results[1].firstPixel[0], 255, 10);
    EXPECT_NEAR(rec.results[1].firstPixel[1], 0, 10);
    EXPECT_NEAR(rec.results[1].firstPixel[2], 0, 10);
    EXPECT_EQ(rec.results[1].firstPixel[3], 255);
}

TEST(ImageLoader, ScalesToTheWidthLimitAndHandsThePictureOver) {
    KV_REQUIRE_FIXTURE(mid, "panoplayer/mid.jpg");
    kvtest::TempDir tmp;
    Recorder rec;
    rec.takePixels = true;
    ImageLoader loader(tmp.path() + "/");
    loader.start(request({mid, mid}, 1000), &rec, &Recorder::callback);
    ASSERT_TRUE(rec.waitFor(2));
    loader.stop();
    for (const Result& r : rec.results) {
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.width, 1000);
        EXPECT_EQ(r.height, 500);
        EXPECT_EQ(r.isJpeg, 1);
    }
}

TEST(ImageLoader, JpegCarriesItsCameraModel) {
    KV_REQUIRE_FIXTURE(gray, "panoplayer/gray.jpg");
    KV_REQUIRE_PROGRAM("exiftool");
    kvtest::TempDir tmp;
    const std::string model = "6_1.0_2.0_3.0_4.0_5.0_6.0_7.0_8.0_9.0_10.0_11.0_12.0_13.0_14.0";
    ASSERT_GT(model.size(), 54u);
    const std::string tagged = tmp.file("tagged.jpg");
    ASSERT_TRUE(kvtest::exiftoolTaggedCopy(gray, tagged, "-Model=" + model));
    Recorder rec;
    ImageLoader loader(tmp.path() + "/");
    loader.start(request({tagged}), &rec, &Recorder::callback);
    ASSERT_TRUE(rec.waitFor(1));
    loader.stop();
    EXPECT_TRUE(rec.results[0].ok);
    EXPECT_EQ(rec.results[0].isJpeg, 1);
    EXPECT_EQ(rec.results[0].cameraModel, model);
}

TEST(ImageLoader, UrlsAreReadFromTheCacheOnly) {
    KV_REQUIRE_FIXTURE(small, "panoplayer/small.png");
    kvtest::TempDir tmp;
    const std::string cache = tmp.path() + "/";
    const std::string plain = "http://example.invalid/pano/pic.png";
    // The extension starts at the last dot and keeps the query, so the cached file is named digest
    // plus .jpeg?x=1.
    const std::string query = "http://example.invalid/pic.jpeg?x=1";
    const std::string absent = "http://example.invalid/none.png";
    const std::string capital = "HTTP://example.invalid/pano/pic.png";
    ASSERT_TRUE(copyFile(small, cache + md5sum(plain) + ".png"));
    ASSERT_TRUE(copyFile(small, cache + md5sum(query) + ".jpeg?x=1"));
    // Planted so that a loader ignoring the case of the scheme would find a picture, and the false
    // expected below would fail.
    ASSERT_TRUE(copyFile(small, cache + md5sum(capital) + ".png"));  // never looked up
    // A "/" in the extension would reach into a sub-folder of the cache.
    const std::string escaping = "http://example.invalid/a.b/pic";
    // The last dot gives the extension .b/pic, so the digest plus .b becomes a folder. With a real
    // picture inside, a false result has to come from refusing the path, not from a missing file.
    ASSERT_EQ(mkdir((cache + md5sum(escaping) + ".b").c_str(), 0700), 0);
    ASSERT_TRUE(copyFile(small, cache + md5sum(escaping) + ".b/pic"));

    Recorder rec;
    ImageLoader loader(cache);
    EXPECT_EQ(loader.cachePathFor(escaping), "");
    loader.start(request({plain, query, absent, capital, escaping}), &rec, &Recorder::callback);
    ASSERT_TRUE(rec.waitFor(5));
    loader.stop();
    const struct {
        std::string path;
        bool ok;
    } want[] = {
        {cache + md5sum(plain) + ".png", true},
        {cache + md5sum(query) + ".jpeg?x=1", true},
        {cache + md5sum(absent) + ".png", false},
        {capital, false},  // the scheme test is case-sensitive: a local path
        {escaping, false},
    };
    // A URL looked up in the cache is reported under its cache path even when no file is there;
    // the two not looked up come back as given.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rec.results[i].index, i);
        EXPECT_EQ(rec.results[i].path, want[i].path);
        EXPECT_EQ(rec.results[i].ok, want[i].ok);
    }
    EXPECT_EQ(rec.results[0].width, 64);
}

TEST(ImageLoader, NoCallbackAfterStopReturns) {
    KV_REQUIRE_FIXTURE(small, "panoplayer/small.png");
    KV_REQUIRE_FIXTURE(big, "panoplayer/big.jpg");
    const int threadsBefore = kvtest::threadCount();
    kvtest::TempDir tmp;
    Recorder rec;
    auto* loader = new ImageLoader(tmp.path() + "/");
    // The big picture keeps the thread busy when stop comes, and the last one should not be
    // reached.
    loader->start(request({small, big, small}), &rec, &Recorder::callback);
    // After the first picture the thread goes on to the large one; stop then.
    ASSERT_TRUE(rec.waitFor(1));
    loader->stop();
    {
        std::lock_guard<std::mutex> lock(rec.m);
        rec.afterStop = true;
    }
    EXPECT_EQ(kvtest::threadCount(), threadsBefore);  // the thread has ended
    loader->stop();                                   // a second stop does nothing
    delete loader;
    // The picture being loaded at the stop is dropped without a report, so one result of three
    // remains.
    EXPECT_EQ(rec.results.size(), 1u);
    EXPECT_EQ(rec.callsAfterStop, 0);
}

TEST(ImageLoader, DestructorStopsARunningLoader) {
    KV_REQUIRE_FIXTURE(big, "panoplayer/big.jpg");
    const int threadsBefore = kvtest::threadCount();
    kvtest::TempDir tmp;
    Recorder rec;
    {
        // Nothing waits for a result here, so the destructor may meet the thread at any point of
        // its work; rec is declared outside the block and outlives it.
        ImageLoader loader(tmp.path() + "/");
        loader.start(request({big, big}), &rec, &Recorder::callback);
    }
    {
        std::lock_guard<std::mutex> lock(rec.m);
        rec.afterStop = true;
    }
    EXPECT_EQ(kvtest::threadCount(), threadsBefore);
    EXPECT_EQ(rec.callsAfterStop, 0);
}

TEST(ImageLoader, ARequestWithoutWidthLimitFailsEveryPath) {
    KV_REQUIRE_FIXTURE(small, "panoplayer/small.png");
    kvtest::TempDir tmp;
    Recorder rec;
    ImageLoader loader(tmp.path() + "/");
    // Filled by hand because request would add a width limit; maxWidths stays empty.
    ImageLoadRequest r;
    r.paths = {small, small};
    loader.start(r, &rec, &Recorder::callback);
    ASSERT_TRUE(rec.waitFor(2));
    loader.stop();
    EXPECT_FALSE(rec.results[0].ok);
    EXPECT_FALSE(rec.results[1].ok);
}

}  // namespace
