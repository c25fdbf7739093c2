/*
 * Decodes small fixture pictures with ImageDecoder and compares sizes, single pixels and flags
 * with values worked out here, then reads camera strings back through ExifModelReader. Successful
 * decodes go into an Owned, which frees the pixel buffer when its scope ends, while failure cases
 * use a bare DecodedImage filled with marker values. Pixel checks index the buffer directly, so
 * they also fix its layout: rows are packed without padding. The camera cases first write tagged
 * copies of a grey picture with exiftool, then read those copies.
 */
#include "panoplayer/ImageDecoder.h"
#include "platform/kv_picture.h"
#include "tests/common/exiftool_write.h"
#include "tests/common/test_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using KavoPanoPlayer::DecodedImage;
using KavoPanoPlayer::ExifModelReader;
using KavoPanoPlayer::ImageDecoder;

namespace {

std::string fixture(const std::string& name) { return kvtest::fixtureDir() + "/panoplayer/" + name; }

struct Rgb {
    int r, g, b;
};

// Full-range BT.601 luma, as a JPEG stores it.
int luma(Rgb c) { return int(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b)); }

// Releases the decoder's buffer on each way out of a scope, including the early return of a failed
// ASSERT. It must not hold a pointer that kv_picture_free cannot release, such as the address of a
// local.
struct Owned {
    DecodedImage img;
    ~Owned() { kv_picture_free(img.pixels); }
};

void expectRgba(const DecodedImage& img, int x, int y, Rgb want) {
    // The row length is width * 4 with no stride; size_t keeps the product from overflowing int on
    // large pictures.
    const uint8_t* p = img.pixels + (size_t(y) * img.width + x) * 4;
    EXPECT_NEAR(p[0], want.r, 10) << "at " << x << "," << y;
    EXPECT_NEAR(p[1], want.g, 10) << "at " << x << "," << y;
    EXPECT_NEAR(p[2], want.b, 10) << "at " << x << "," << y;
    EXPECT_EQ(p[3], 255) << "at " << x << "," << y;
}

const Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kLime{0, 255, 0};

// Quadrants of the generated pictures: red, blue / lime, red.
void expectQuadrants(const DecodedImage& img) {
    // A quarter and three quarters of each side are the quadrant centres, far from the colour
    // borders that scaling and JPEG blur: 8192 x 4096 is sampled at x 2048 and 6144, y 1024 and
    // 3072. Sides under 4 give 0 for both positions.
    const int qx = img.width / 4, qy = img.height / 4;
    expectRgba(img, qx, qy, kRed);
    expectRgba(img, 3 * qx, qy, kBlue);
    expectRgba(img, qx, 3 * qy, kLime);
    expectRgba(img, 3 * qx, 3 * qy, kRed);
    // The last pixel shows that the picture is filled to its very end.
    expectRgba(img, img.width - 1, img.height - 1, kRed);
}

TEST(ImageDecoding, WideJpegIsScaledToTheBoundedWidth) {
    KV_REQUIRE_FIXTURE(big, "panoplayer/big.jpg");
    ImageDecoder dec;
    Owned o;
    // Neither 0 nor 1, so the check below passes only if the decoder wrote the flag.
    o.img.isJpeg = 7;
    ASSERT_TRUE(dec.decodeImage(big, 8192, &o.img, KavoPanoPlayer::IMAGE_FORMAT_RGBA));
    EXPECT_EQ(o.img.width, 8192);
    EXPECT_EQ(o.img.height, 4096);
    EXPECT_EQ(o.img.format, KavoPanoPlayer::IMAGE_FORMAT_RGBA);
    EXPECT_EQ(o.img.isJpeg, 1);
    ASSERT_TRUE(o.img.pixels);
    expectQuadrants(o.img);
}

TEST(ImageDecoding, OutputSizes) {
    struct Case {
        const char* file;
        int maxWidth, width, height, isJpeg;
    } cases[] = {
        {"mid.jpg", 8192, 4000, 2000, 1},    // never enlarged
        {"mid.jpg", 1000, 1000, 500, 1},
        {"thin.png", 8192, 8192, 2, 0},      // 8192 x 3 / 8193, truncated
        {"tall.png", 8192, 2, 8192, 0},      // too high for the texture: 8192 x 3 / 8193 wide
        {"small.png", 64, 64, 32, 0},
        {"small.png", 16, 16, 8, 0},
    };
    // One decoder serves all the cases, so anything carried over from one picture to the next
    // would show.
    ImageDecoder dec;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.maxWidth));
        KV_REQUIRE_FIXTURE(path, std::string("panoplayer/") + c.file);
        Owned o;
        o.img.isJpeg = 7;
        ASSERT_TRUE(dec.decodeImage(path, c.maxWidth, &o.img, KavoPanoPlayer::IMAGE_FORMAT_RGBA));
        EXPECT_EQ(o.img.width, c.width);
        EXPECT_EQ(o.img.height, c.height);
        EXPECT_EQ(o.img.isJpeg, c.isJpeg);
        // These two come out 2 pixels high or wide, where 2 / 4 is 0 and the quadrant positions
        // would fall together.
        if (std::string(c.file) != "thin.png" && std::string(c.file) != "tall.png") expectQuadrants(o.img);
    }
}

// Each format's buffer is read to its last byte, so a short buffer shows
// under AddressSanitizer; the values come from the BT.601 formulas.
TEST(ImageDecoding, PixelFormats) {
    KV_REQUIRE_FIXTURE(grayJpeg, "panoplayer/gray.jpg");
    KV_REQUIRE_FIXTURE(mid, "panoplayer/mid.jpg");
    ImageDecoder dec;
    const int w = 32, h = 16, n = w * h;
    const int fullY = 128;                                   // colour "gray" is 128,128,128
    // 16 + 219 * 128 / 255 is 125.9, so 126.
    const int limitedY = int(std::lround(16 + 219 * fullY / 255.0));

    {
        Owned o;
        ASSERT_TRUE(dec.decodeImage(mid, 1000, &o.img, KavoPanoPlayer::IMAGE_FORMAT_GRAY8));
        ASSERT_EQ(o.img.width, 1000);
        const uint8_t* p = o.img.pixels;
        ASSERT_EQ(o.img.height, 500);
        // One byte per pixel: row 125, column 250 is the centre of the upper left quadrant. The
        // expected lumas are 76 for red, 29 for blue and 150 for lime.
        EXPECT_NEAR(p[125 * 1000 + 250], luma(kRed), 4);
        EXPECT_NEAR(p[125 * 1000 + 750], luma(kBlue), 4);
        EXPECT_NEAR(p[375 * 1000 + 250], luma(kLime), 4);
        EXPECT_NEAR(p[375 * 1000 + 750], luma(kRed), 4);
        EXPECT_NEAR(p[1000 * 500 - 1], luma(kRed), 4);
    }
    {
        Owned o;
        ASSERT_TRUE(dec.decodeImage(grayJpeg, 64, &o.img, KavoPanoPlayer::IMAGE_FORMAT_RGB24));
        // Fixes the picture at 512 pixels; the blocks below reuse n for their offsets without
        // checking the size again.
        ASSERT_EQ(o.img.width * o.img.height, n);
        for (int i : {0, 3 * n - 1}) EXPECT_NEAR(o.img.pixels[i], fullY, 4) << i;
    }
    {
        Owned o;
        ASSERT_TRUE(dec.decodeImage(grayJpeg, 64, &o.img, KavoPanoPlayer::IMAGE_FORMAT_NV12));
        EXPECT_NEAR(o.img.pixels[0], limitedY, 4);
        EXPECT_NEAR(o.img.pixels[n - 1], limitedY, 4);
        // Chroma starts right after the n luma bytes and takes n / 2 more, so the last index is
        // 512 + 256 - 1 = 767. Grey has neutral chroma, 128.
        EXPECT_NEAR(o.img.pixels[n], 128, 4);
        EXPECT_NEAR(o.img.pixels[n + n / 2 - 1], 128, 4);
    }
    {
        Owned o;
        ASSERT_TRUE(dec.decodeImage(grayJpeg, 64, &o.img, KavoPanoPlayer::IMAGE_FORMAT_UYVY422));
        // Chroma comes first in each pair of bytes, luma second; at two bytes per pixel the last
        // byte, 1023, is a luma.
        EXPECT_NEAR(o.img.pixels[0], 128, 4);
        EXPECT_NEAR(o.img.pixels[1], limitedY, 4);
        EXPECT_NEAR(o.img.pixels[2 * n - 1], limitedY, 4);
    }
    {
        Owned o;
        // A number outside the named formats still decodes: it is reported back unchanged, and the
        // buffer has the 4:2:0 size with luma first. Grey cannot tell interleaved chroma from
        // separate planes.
        ASSERT_TRUE(dec.decodeImage(grayJpeg, 64, &o.img, 99));
        EXPECT_EQ(o.img.format, 99);
        EXPECT_NEAR(o.img.pixels[n - 1], limitedY, 4);
        EXPECT_NEAR(o.img.pixels[n], 128, 4);
        EXPECT_NEAR(o.img.pixels[n + n / 2 - 1], 128, 4);
    }
}

TEST(ImageDecoding, LastOfSeveralPicturesRemains) {
    KV_REQUIRE_FIXTURE(two, "panoplayer/two.mjpeg");
    ImageDecoder dec;
    Owned o;
    ASSERT_TRUE(dec.decodeImage(two, 4096, &o.img, KavoPanoPlayer::IMAGE_FORMAT_RGBA));
    EXPECT_EQ(o.img.width, 32);
    EXPECT_EQ(o.img.isJpeg, 1);
    expectRgba(o.img, 16, 8, kBlue);
}

TEST(ImageDecoding, NothingDecodedIsAFailureAndTouchesNothing) {
    KV_REQUIRE_FIXTURE(sound, "panoplayer/sound.wav");
    KV_REQUIRE_FIXTURE(mid, "panoplayer/mid.jpg");
    kvtest::TempDir dir;
    // Starts as a real JPEG but ends after 300 bytes.
    const std::string cut = dir.file("cut.jpg");
    ASSERT_TRUE(kvtest::writeFile(cut, kvtest::readFile(mid).substr(0, 300)));
    const std::string empty = dir.file("empty.jpg");
    ASSERT_TRUE(kvtest::writeFile(empty, ""));
    struct Case {
        std::string path;
        // The last case is a picture that decodes elsewhere in these tests, so only its width of 0
        // can make it fail.
        int maxWidth;
    } cases[] = {
        {fixture("text.jpg"), 4096}, {sound, 4096}, {dir.file("missing.png"), 4096},
        {cut, 4096},                 {empty, 4096}, {mid, 0},
    };
    ImageDecoder dec;
    uint8_t sentinel = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DecodedImage img;
        // A local's address, hence no Owned here: its destructor would try to free it. The
        // different numbers below reveal a write to any single field.
        img.pixels = &sentinel;
        img.width = 11;
        img.height = 12;
        img.format = 13;
        img.isJpeg = 14;
        EXPECT_FALSE(dec.decodeImage(c.path, c.maxWidth, &img, KavoPanoPlayer::IMAGE_FORMAT_RGBA));
        EXPECT_EQ(img.pixels, &sentinel);
        EXPECT_EQ(img.width, 11);
        EXPECT_EQ(img.height, 12);
        EXPECT_EQ(img.format, 13);
        EXPECT_EQ(img.isJpeg, 14);
    }
    EXPECT_FALSE(dec.decodeImage(mid, 100, nullptr, 2));
}

TEST(ImageDecoding, CacheFileAndRemux) {
    KV_REQUIRE_FIXTURE(gray, "panoplayer/gray.jpg");
    ImageDecoder dec;
    EXPECT_FALSE(dec.downloadFile("http://127.0.0.1:1/x.jpg", "/tmp/never"));
    {
        Owned o;
        // The host name cannot resolve, so success means the picture came from the existing cache
        // file.
        EXPECT_TRUE(dec.fetchAndDecodeImage("http://example.invalid/a.jpg", gray, 4096, &o.img, 2));
        EXPECT_EQ(o.img.width, 32);
    }
    kvtest::TempDir dir;
    {
        uint8_t sentinel = 0;
        DecodedImage img;
        img.pixels = &sentinel;
        EXPECT_FALSE(dec.fetchAndDecodeImage("http://example.invalid/a.jpg", dir.file("none.jpg"), 4096, &img, 2));
        // Unlike a failed decodeImage, a failed fetch clears the pointer; the sentinel proves that
        // the call did it.
        EXPECT_EQ(img.pixels, nullptr);
    }
    const std::string copy = dir.file("copy.jpg");
    ASSERT_TRUE(dec.remuxToImage(gray, copy));
    Owned o;
    // Decoding the copy shows that it is a whole picture of the same size and grey, not merely a
    // file that was created.
    ASSERT_TRUE(dec.decodeImage(copy, 4096, &o.img, 2));
    EXPECT_EQ(o.img.width, 32);
    EXPECT_EQ(o.img.height, 16);
    EXPECT_NEAR(o.img.pixels[0], 128, 4);
    EXPECT_FALSE(dec.remuxToImage(dir.file("missing.jpg"), dir.file("out.jpg")));
}

// The twelve numbers take 25 characters and zeros lengthen the last one, so 53 adds 28 of them. A
// length below 25 would wrap the unsigned subtraction.
std::string calibrationOfLength(size_t length) {
    std::string s = "2";
    for (int i = 1; i < 12; ++i) s += "_" + std::to_string(i);
    s += std::string(length - s.size(), '0');
    return s;
}

TEST(CameraModel, ModelOrLensModel) {
    KV_REQUIRE_PROGRAM("exiftool");
    KV_REQUIRE_FIXTURE(gray, "panoplayer/gray.jpg");
    // EXIF counts the closing NUL, so 53 and 54 characters are stored as counts 54 and 55. The
    // model is used from 55 on; below that the lens model takes its place.
    const std::string m53 = calibrationOfLength(53), m54 = calibrationOfLength(54);
    const std::string lens = "5_500_960_960_1920_1920_190_0_0_0";
    struct Case {
        const char* name;
        // A lens model without a model gives an empty string, as does a short model without a lens
        // model.
        std::string args, want;
    } cases[] = {
        {"count54.jpg", "-Model=" + m53 + " -LensModel=" + lens, lens},
        {"count55.jpg", "-Model=" + m54 + " -LensModel=" + lens, m54},
        {"no_model.jpg", "-LensModel=" + lens, ""},
        {"short_only.jpg", "-Model=Kavo", ""},
        {"big_endian.jpg", "-ExifByteOrder=MM -Model=Kavo -LensModel=" + lens, lens},
    };
    kvtest::TempDir dir;
    ExifModelReader reader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(kvtest::exiftoolTaggedCopy(gray, path, c.args));
        EXPECT_EQ(reader.readCameraModel(path), c.want);
    }
    EXPECT_EQ(reader.readCameraModel(gray), "");
    EXPECT_EQ(reader.readCameraModel(fixture("small.png")), "");
    EXPECT_EQ(reader.readCameraModel(dir.file("missing.jpg")), "");
    // Checked only where this media file is present; the other cases do not depend on it.
    const std::string gopro = kvtest::mediaFile("gopromax_GSAG2002.JPG");
    if (!gopro.empty()) EXPECT_EQ(reader.readCameraModel(gopro), "");
}

}  // namespace
