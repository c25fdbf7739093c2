// Picture buffers the scaler writes into: guard bytes after the buffer stay
// untouched for every size (the scaler's vector code writes whole blocks
// past the end of a row), and the packed picture holds the scaled colour.
#include "platform/kv_picture.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kGuard = 4096;
// Differs from all the colours the conversions write (126, 128 and 255), so a stray pixel shows up
// as a changed guard byte.
constexpr uint8_t kGuardByte = 0xA5;

struct Sizes {
    int width, height;
};

// Mixes tiny, even and odd sizes. Odd ones make the chroma planes round up, and widths such as 17,
// 33 and 4097 lie just past a power of two, where a block-wise writer overshoots the row most.
const Sizes kSizes[] = {{1, 1},   {8, 8},   {12, 8},  {24, 12},   {1000, 500},
                        {3, 5},   {17, 9},  {33, 31}, {4097, 2049}};

// A solid source picture in its format, as FFmpeg's own allocator lays it out.
struct Source {
    uint8_t* data[4] = {};
    int linesize[4] = {};
    // Planar formats are filled plane by plane, packed ones pixel by pixel with as many bytes of
    // the fill as one pixel has.
    Source(AVPixelFormat format, int w, int h, const uint8_t fill[4]) {
        EXPECT_GE(av_image_alloc(data, linesize, w, h, format, 64), 0);
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
        if (d->flags & AV_PIX_FMT_FLAG_PLANAR) {
            for (int p = 0; p < 3; ++p) {
                const int rows = p == 0 ? h : AV_CEIL_RSHIFT(h, d->log2_chroma_h);
                // Fills the whole line including its padding, so a scaler that reads past the
                // picture's width still sees the same colour.
                std::memset(data[p], fill[p], size_t(linesize[p]) * rows);
            }
        } else {
            const int bytes = av_get_padded_bits_per_pixel(d) / 8;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) std::memcpy(data[0] + size_t(y) * linesize[0] + x * bytes, fill, bytes);
        }
    }
    // The planes share one allocation that starts at the first plane, so a single free is enough.
    ~Source() { av_freep(&data[0]); }
};

struct Conversion {
    const char* name;
    AVPixelFormat from, to;
    uint8_t fill[4];      // the source colour, per plane or per byte
    uint8_t expected[4];  // every packed output pixel's bytes (planar: plane values)
};

// Grey 128 in each format: full-range JPEG planes, studio-range output planes.
const int kStudioGrey = int(std::lround(16 + 219 * 128 / 255.0));
// The studio grey is 16 + 219 * 128 / 255 = 125.9, rounded to 126. Chroma is 128 in both ranges
// because grey has none.
const Conversion kConversions[] = {
    {"jpeg to rgba", AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_RGBA, {128, 128, 128, 0}, {128, 128, 128, 255}},
    {"yuv to rgba", AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGBA, {uint8_t(kStudioGrey), 128, 128, 0}, {128, 128, 128, 255}},
    {"rgba to yuv", AV_PIX_FMT_RGBA, AV_PIX_FMT_YUV420P, {128, 128, 128, 255}, {uint8_t(kStudioGrey), 128, 128, 0}},
    {"bgr to yuv", AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P, {128, 128, 128, 0}, {uint8_t(kStudioGrey), 128, 128, 0}},
    {"jpeg to grey", AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_GRAY8, {128, 128, 128, 0}, {128, 0, 0, 0}},
};

// Counts the picture's bytes, read through its rows, that are off the expected colour.
int bytesOff(uint8_t* const* data, const int* linesize, AVPixelFormat format, int w, int h, const uint8_t expected[4]) {
    // Reads only the visible bytes of each row, not the padding. A difference of up to 3 is
    // allowed for rounding in the colour conversion.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    int bad = 0;
    if (d->flags & AV_PIX_FMT_FLAG_PLANAR) {
        // Uses the number of components as the number of planes, which holds for the three-plane
        // output tested here but not for formats with interleaved chroma.
        for (int p = 0; p < d->nb_components; ++p) {
            const int pw = p == 0 ? w : AV_CEIL_RSHIFT(w, d->log2_chroma_w);
            const int ph = p == 0 ? h : AV_CEIL_RSHIFT(h, d->log2_chroma_h);
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x) bad += std::abs(data[p][size_t(y) * linesize[p] + x] - expected[p]) > 3;
        }
    } else {
        const int bytes = av_get_padded_bits_per_pixel(d) / 8;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * bytes; ++x)
                bad += std::abs(data[0][size_t(y) * linesize[0] + x] - expected[x % bytes]) > 3;
    }
    return bad;
}

// Padded lets the library choose the line sizes; PictureWidth hands it the tight ones, where an
// overshoot at the end of a row lands in the next row or, on the last one, behind the plane.
enum class Rows { Padded, PictureWidth };

TEST(PictureBuffer, ScalerStaysInsideAndThePictureIsRight) {
    for (const Rows rows : {Rows::Padded, Rows::PictureWidth}) {
        for (const Conversion& c : kConversions) {
            for (const Sizes& s : kSizes) {
                SCOPED_TRACE(std::string(rows == Rows::Padded ? "padded rows, " : "rows of the picture's width, ") +
                             c.name + " " + std::to_string(s.width) + "x" + std::to_string(s.height));
                int linesize[4];
                // These tight line sizes are the input for the PictureWidth mode. In the padded
                // mode kv_picture_fill replaces them.
                ASSERT_GE(av_image_fill_linesizes(linesize, c.to, s.width), 0);
                // The size has to be asked for with the same layout that is filled below, since
                // the guard bytes are counted from its end.
                const size_t size = rows == Rows::Padded ? kv_picture_size(c.to, s.width, s.height)
                                                         : kv_picture_size_lines(c.to, s.height, linesize);
                ASSERT_GT(size, size_t(0));
                // One more page of guard bytes the scaler must never reach.
                std::vector<uint8_t> memory(size + kGuard + KV_PICTURE_ALIGN, kGuardByte);
                uint8_t* block = memory.data();
                // Moves the start up to the next aligned address. With an alignment of 64, an
                // address ending at remainder 6 moves by 58; the outer remainder keeps an aligned
                // address where it is instead of moving it by 64. The extra bytes in the
                // allocation pay for this shift.
                block += (KV_PICTURE_ALIGN - reinterpret_cast<uintptr_t>(block) % KV_PICTURE_ALIGN) % KV_PICTURE_ALIGN;
                uint8_t* data[4];
                if (rows == Rows::Padded) {
                    ASSERT_EQ(kv_picture_fill(data, linesize, block, c.to, s.width, s.height), 0);
                    for (int p = 0; p < 4 && data[p]; ++p)
                        EXPECT_EQ(linesize[p] % KV_PICTURE_ALIGN, 0) << "plane " << p;
                } else {
                    ASSERT_EQ(kv_picture_fill_lines(data, linesize, block, c.to, s.height), 0);
                }
                // The start of each plane must be aligned in both modes, even when the line sizes
                // are not.
                for (int p = 0; p < 4 && data[p]; ++p)
                    EXPECT_EQ(reinterpret_cast<uintptr_t>(data[p]) % KV_PICTURE_ALIGN, 0u) << "plane " << p;

                Source src(c.from, s.width, s.height, c.fill);
                // Source and target have the same size, so only the format and range change and a
                // solid colour has to stay solid.
                SwsContext* sws = sws_getContext(s.width, s.height, c.from, s.width, s.height, c.to, SWS_BICUBIC,
                                                 nullptr, nullptr, nullptr);
                ASSERT_TRUE(sws);
                sws_scale(sws, src.data, src.linesize, 0, s.height, data, linesize);
                sws_freeContext(sws);

                size_t touched = 0;
                // Runs to the end of the allocation, so it covers the whole guard area plus
                // whatever the alignment shift left over.
                for (const uint8_t* g = block + size; g < memory.data() + memory.size(); ++g)
                    touched += *g != kGuardByte;
                EXPECT_EQ(touched, 0u) << "guard bytes after the picture buffer were written";
                EXPECT_EQ(bytesOff(data, linesize, c.to, s.width, s.height, c.expected), 0);

                if (rows == Rows::Padded) {
                    // Packing removes the row padding in place and updates the pointers and line
                    // sizes. It is tried only on padded rows and after the guard check, so that
                    // check sees the scaler's writes alone.
                    ASSERT_EQ(kv_picture_pack(data, linesize, c.to, s.width, s.height), 0);
                    EXPECT_EQ(data[0], block);
                    int tight[4];
                    ASSERT_GE(av_image_fill_linesizes(tight, c.to, s.width), 0);
                    for (int p = 0; p < 4 && data[p]; ++p) EXPECT_EQ(linesize[p], tight[p]);
                    // Reads the block again through FFmpeg's own layout with alignment 1, so the
                    // check does not depend on the pointers the packing returned.
                    uint8_t* packed[4];
                    int packedLines[4];
                    ASSERT_GE(av_image_fill_arrays(packed, packedLines, block, c.to, s.width, s.height, 1), 0);
                    EXPECT_EQ(bytesOff(packed, packedLines, c.to, s.width, s.height, c.expected), 0);
                }
            }
        }
    }
}

// The packed layout is FFmpeg's tight one, with the rows in their order:
// a picture whose every row holds its own number comes out row by row.
TEST(PictureBuffer, PackKeepsEveryRowInPlace) {
    // Covers one, two and three planes, odd sizes and more rows than pixels per row. NV12 keeps
    // both chroma components interleaved in one plane.
    const struct {
        AVPixelFormat format;
        int width, height;
    } cases[] = {{AV_PIX_FMT_RGBA, 7, 5}, {AV_PIX_FMT_YUV420P, 9, 7}, {AV_PIX_FMT_NV12, 10, 6},
                 {AV_PIX_FMT_GRAY8, 65, 3}, {AV_PIX_FMT_RGB24, 1, 130}};
    for (const auto& c : cases) {
        SCOPED_TRACE(av_get_pix_fmt_name(c.format));
        uint8_t* data[4];
        int linesize[4];
        ASSERT_EQ(kv_picture_alloc(data, linesize, c.format, c.width, c.height), 0);
        // Kept because the packing may change the plane pointers, while the block must be freed by
        // its start.
        uint8_t* block = data[0];
        int tight[4];
        ASSERT_GE(av_image_fill_linesizes(tight, c.format, c.width), 0);
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(c.format);
        // Chroma rows round up: a 4:2:0 picture 7 rows high has 4 of them.
        auto rowsOf = [&](int p) { return p == 0 ? c.height : AV_CEIL_RSHIFT(c.height, d->log2_chroma_h); };
        // Row y of plane p is filled with p * 64 + y, so row 3 of plane 1 holds 67. No plane has
        // more than 130 rows, so no value repeats within one, and a swapped or doubled row is
        // noticed.
        for (int p = 0; p < 4 && data[p]; ++p)
            for (int y = 0; y < rowsOf(p); ++y)
                std::memset(data[p] + size_t(y) * linesize[p], (p * 64 + y) & 0xff, size_t(tight[p]));
        ASSERT_EQ(kv_picture_pack(data, linesize, c.format, c.width, c.height), 0);
        // Walks through the block byte by byte without a gap. Each plane therefore has to begin
        // exactly where the one before it ended.
        const uint8_t* at = block;
        for (int p = 0; p < 4 && tight[p]; ++p) {
            EXPECT_EQ(data[p], at) << "plane " << p;
            EXPECT_EQ(linesize[p], tight[p]) << "plane " << p;
            for (int y = 0; y < rowsOf(p); ++y)
                for (int x = 0; x < tight[p]; ++x, ++at)
                    ASSERT_EQ(*at, (p * 64 + y) & 0xff) << "plane " << p << " row " << y << " byte " << x;
        }
        // The total must match as well: 9x7 in 4:2:0 gives 63 + 2 * 5 * 4 = 103 bytes.
        EXPECT_EQ(at - block, av_image_get_buffer_size(c.format, c.width, c.height, 1));
        kv_picture_free(block);
    }
}

// Sizes that are zero or negative, a missing format and a row too long for an int (4 bytes times
// 2^30) must be refused without an allocation being handed out.
TEST(PictureBuffer, RefusesWhatCannotBeLaidOut) {
    uint8_t* data[4];
    int linesize[4];
    const struct {
        int format, width, height;
    } cases[] = {{AV_PIX_FMT_RGBA, 0, 8}, {AV_PIX_FMT_RGBA, 8, -1}, {AV_PIX_FMT_NONE, 8, 8},
                 {AV_PIX_FMT_RGBA, 1 << 30, 1 << 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        // Zero is how the size function reports failure, whereas the allocation returns a negative
        // code.
        EXPECT_EQ(kv_picture_size(c.format, c.width, c.height), 0u);
        EXPECT_LT(kv_picture_alloc(data, linesize, c.format, c.width, c.height), 0);
        // The array starts uninitialised, so on the first case the null can only come from the
        // failing call. A caller may then pass it on to the free function, which has to accept
        // null as below.
        EXPECT_EQ(data[0], nullptr);
    }
    kv_picture_free(nullptr);
}

}  // namespace
