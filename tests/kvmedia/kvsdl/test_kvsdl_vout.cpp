// Video output and FFmpeg overlays: linking, conversion, geometry, display.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "kvmedia/kvsdl/kvsdl_vout.h"

namespace {

// av_frame_free takes the address of a pointer and clears it. Here that is the deleter's own
// by-value copy, which is enough because unique_ptr never uses the old pointer again.
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Format and size have to be set before av_frame_get_buffer, which works out the planes from them.
// Alignment 0 leaves the row padding to FFmpeg, so linesize may be larger than the width and every
// reader must step by it. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value.
FramePtr makeFrame(AVPixelFormat fmt, int w, int h)
{
    FramePtr f(av_frame_alloc());
    f->format = fmt;
    f->width = w;
    f->height = h;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    return f;
}

// Luma: a horizontal ramp; chroma: constants, so any chroma resampling keeps them.
uint8_t lumaAt(int x, int y) { return uint8_t(16 + (x * 3 + y) % 200); }

// Writes one byte per sample into three separate planes, so it takes only planar 8-bit YUV. NV12
// has no third plane and 10-bit samples need two bytes; tests on those formats fill their frames
// themselves.
void paint8(AVFrame* f, uint8_t u, uint8_t v)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x)
            f->data[0][y * f->linesize[0] + x] = lumaAt(x, y);
    // Rounding up keeps the last chroma column or row of an odd size. For 40x24 in 4:2:2 the
    // shifts are 1 and 0, giving chroma planes of 20x24.
    int cw = AV_CEIL_RSHIFT(f->width, d->log2_chroma_w);
    int ch = AV_CEIL_RSHIFT(f->height, d->log2_chroma_h);
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            f->data[1][y * f->linesize[1] + x] = u;
            f->data[2][y * f->linesize[2] + x] = v;
        }
}

struct OverlayDeleter {
    void operator()(SDL_VoutOverlay* o) const { SDL_VoutFreeYUVOverlay(o); }
};
using OverlayPtr = std::unique_ptr<SDL_VoutOverlay, OverlayDeleter>;

// Takes the four bytes in memory order, so the text reads forwards on a little-endian host. The
// length is given because the code has no terminating zero.
std::string fourcc(uint32_t f) { return std::string(reinterpret_cast<const char*>(&f), 4); }

}  // namespace

// The display's preferred format changes the result only for NV12 among the formats tried with
// both: SDL_FCC__ES2 turns it into three-plane I420, while 10-bit 4:4:4 gives I4AL either way.
// RGBA also ends as I420, so its pictures have to be converted.
TEST(KvsdlOverlay, FourccFollowsTheFramePixelFormat)
{
    struct Case { AVPixelFormat fmt; uint32_t pref; const char* fcc; int planes; };
    const Case cases[] = {
        {AV_PIX_FMT_NV12, SDL_FCC_RV32, "NV12", 2},
        {AV_PIX_FMT_NV12, SDL_FCC__ES2, "I420", 3},
        {AV_PIX_FMT_YUV444P10LE, SDL_FCC_RV32, "I4AL", 3},
        {AV_PIX_FMT_YUV444P10LE, SDL_FCC__ES2, "I4AL", 3},
        {AV_PIX_FMT_YUV420P, SDL_FCC_RV32, "I420", 3},
        {AV_PIX_FMT_YUVJ420P, SDL_FCC_RV32, "I420", 3},
        {AV_PIX_FMT_RGBA, SDL_FCC_RV32, "I420", 3},
    };
    SDL_Vout* vout = SDL_Vout_CreateWin();
    ASSERT_NE(vout, nullptr);
    for (const Case& c : cases) {
        // The preference is read when an overlay is made, so it is set before each creation. One
        // display object serves all the cases, and each overlay is freed at the end of its turn,
        // before the display object goes.
        SDL_VoutSetOverlayFormat(vout, c.pref);
        OverlayPtr o(SDL_Vout_CreateOverlay(64, 32, c.fmt, vout));
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(fourcc(o->format), c.fcc) << av_get_pix_fmt_name(c.fmt);
        EXPECT_EQ(o->planes, c.planes);
        EXPECT_STREQ(o->opaque_class->name, "FFmpegVoutOverlay");
        EXPECT_EQ(o->is_private, 0);
        EXPECT_EQ(o->w, 64);
        EXPECT_EQ(o->h, 32);
    }
    // Unlike SDL_VoutFree, this form takes the address of the pointer and clears it for the
    // caller.
    SDL_VoutFreeP(&vout);
    EXPECT_EQ(vout, nullptr);
}

// The width is rounded up in samples first and the plane pitches follow from that: 1000 becomes
// 1008, which is 63 x 16. No display object is needed here; null is accepted in its place.
TEST(KvsdlOverlay, Nv12PitchIsRoundedUpTo16)
{
    OverlayPtr o(SDL_VoutFFmpeg_CreateOverlay(1000, 20, AV_PIX_FMT_NV12, nullptr));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(fourcc(o->format), "NV12");
    EXPECT_EQ(o->pitches[0], 1008);
    EXPECT_EQ(o->pitches[1], 1008);
    OverlayPtr i420(SDL_VoutFFmpeg_CreateOverlay(1000, 20, AV_PIX_FMT_YUV420P, nullptr));
    EXPECT_EQ(i420->pitches[0], 1008);
    // Half of the rounded luma pitch, 1008 / 2. Rounding the chroma width of 500 by itself would
    // give 512.
    EXPECT_EQ(i420->pitches[1], 504);
    OverlayPtr i4al(SDL_VoutFFmpeg_CreateOverlay(1000, 20, AV_PIX_FMT_YUV444P10LE, nullptr));
    // The order of steps shows here: 1008 x 2 is 2016, whereas 1000 x 2 is 2000, already a
    // multiple of 16, and would have stayed so.
    EXPECT_EQ(i4al->pitches[0], 2016);  // 10-bit samples take two bytes
    EXPECT_EQ(i4al->pitches[2], 2016);
}

TEST(KvsdlOverlay, MatchingFormatsAreLinkedWithoutCopying)
{
    struct Case { AVPixelFormat fmt; int planes; };
    const Case cases[] = {
        {AV_PIX_FMT_YUVJ420P, 3},
        {AV_PIX_FMT_YUV420P, 3},
        {AV_PIX_FMT_NV12, 2},
        {AV_PIX_FMT_YUV444P10LE, 3},
    };
    for (const Case& c : cases) {
        OverlayPtr o(SDL_VoutFFmpeg_CreateOverlay(48, 16, c.fmt, nullptr));
        ASSERT_NE(o, nullptr);
        FramePtr f = makeFrame(c.fmt, 48, 16);
        // This test goes through the whole lock, fill, unlock sequence; the later ones fill
        // without a lock.
        ASSERT_EQ(SDL_VoutLockYUVOverlay(o.get()), 0);
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(o.get(), f.get()), 0);
        ASSERT_EQ(SDL_VoutUnlockYUVOverlay(o.get()), 0);
        for (int i = 0; i < c.planes; ++i) {
            EXPECT_EQ(o->pixels[i], f->data[i]) << av_get_pix_fmt_name(c.fmt) << " plane " << i;
            // A linked overlay takes over the frame's line size and drops the pitch computed at
            // creation, so display code must read pitches again after each fill.
            EXPECT_EQ(o->pitches[i], f->linesize[i]);
        }
        // The overlay holds its own reference: the picture outlives the decoder's frame.
        uint8_t* plane0 = f->data[0];
        f.reset();
        // With the frame gone, only the overlay's reference keeps this memory alive. The byte read
        // back through the overlay also proves that both pointers mean the same storage, not an
        // equal copy.
        plane0[0] = 0x5a;
        EXPECT_EQ(o->pixels[0][0], 0x5a);
    }
}

// A bottom-up picture (negative line sizes, as a vertical flip gives) must
// never reach the display as a wrapped 16-bit pitch: it is converted into the
// overlay's own rows, top-down, with the rows in the order the frame gives them.
TEST(KvsdlOverlay, BottomUpPicturesAreHandedOnTopDown)
{
    const int w = 40, h = 24;
    for (AVPixelFormat fmt : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12}) {
        SCOPED_TRACE(av_get_pix_fmt_name(fmt));
        OverlayPtr o(SDL_VoutFFmpeg_CreateOverlay(w, h, fmt, nullptr));
        ASSERT_NE(o, nullptr);
        FramePtr f = makeFrame(fmt, w, h);
        // Luma is written here and not by paint8, which would need a third plane that NV12 lacks.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f->data[0][y * f->linesize[0] + x] = lumaAt(x, y);
        const int planes = fmt == AV_PIX_FMT_NV12 ? 2 : 3;
        // Neutral chroma, padding included. This has to come before the flip: a negative line size
        // cast to size_t would become a huge length.
        for (int i = 1; i < planes; ++i)
            memset(f->data[i], 128, size_t(f->linesize[i]) * (h / 2));
        for (int i = 0; i < planes; ++i) {
            int rows = i == 0 ? h : h / 2;
            // The pointer moves to the last row while the line size is still positive, and only
            // then is the sign turned. For luma that is 23 rows on, so row y now addresses stored
            // row 23 - y. Negating first would move the pointer to before the buffer.
            f->data[i] += ptrdiff_t(f->linesize[i]) * (rows - 1);
            f->linesize[i] = -f->linesize[i];
        }

        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(o.get(), f.get()), 0);
        ASSERT_EQ(o->planes, planes);
        for (int i = 0; i < planes; ++i) {
            // The lower bound is a full row of samples: 40 bytes for luma and for NV12's
            // interleaved chroma (20 pairs), 20 for an I420 chroma plane. The upper bound of 80
            // catches a wrapped value; -64 held in 16 unsigned bits, for instance, would read as
            // 65472.
            EXPECT_GE(o->pitches[i], i == 0 || fmt == AV_PIX_FMT_NV12 ? w : w / 2) << "plane " << i;
            EXPECT_LT(o->pitches[i], 2 * w) << "plane " << i;
        }
        // Row y of the picture as described is stored row h - 1 - y.
        int off = 0;
        // Collects the worst error of the plane so that one check reports it. The top left sample
        // must be lumaAt(0, 23) = 39; rows left in stored order would show 16 there.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                off = std::max(off, std::abs(int(o->pixels[0][y * o->pitches[0] + x]) - int(lumaAt(x, h - 1 - y))));
        EXPECT_LE(off, 1);
    }
}

TEST(KvsdlOverlay, Yuv422IsConvertedIntoAReusedBuffer)
{
    const int w = 40, h = 24;
    OverlayPtr o(SDL_VoutFFmpeg_CreateOverlay(w, h, AV_PIX_FMT_YUV422P, nullptr));
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(fourcc(o->format), "I420");
    FramePtr f = makeFrame(AV_PIX_FMT_YUV422P, w, h);
    // The first picture has other chroma than the second. The checks below expect 60 and 30, so a
    // buffer that was reused but not rewritten would fail.
    paint8(f.get(), 90, 200);

    // Both fills lie inside one capture, because the point is that the second one stays silent.
    testing::internal::CaptureStdout();
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(o.get(), f.get()), 0);
    // Taken after the first fill, when the overlay's pointers refer to the converted picture.
    uint8_t* first = o->pixels[0];
    paint8(f.get(), 60, 30);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(o.get(), f.get()), 0);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_NE(o->pixels[0], f->data[0]);
    EXPECT_EQ(o->pixels[0], first) << "the second conversion must reuse the buffer";
    size_t notice = out.find("non-neon image convert yuv422p -> yuv420p");
    EXPECT_NE(notice, std::string::npos) << out;
    // The search restarts one character after the first match, so it cannot find that match again.
    // If there was none, npos + 1 wraps to 0 and the whole output is searched.
    EXPECT_EQ(out.find("non-neon", notice + 1), std::string::npos) << "notice printed twice";

    // 40 rounds up to 48, and the chroma pitch is half of that.
    EXPECT_EQ(o->pitches[0], 48);
    EXPECT_EQ(o->pitches[1], 24);
    int lumaOff = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            lumaOff = std::max(lumaOff, std::abs(int(o->pixels[0][y * o->pitches[0] + x]) - int(lumaAt(x, y))));
    EXPECT_LE(lumaOff, 1);
    // Conversion to 4:2:0 halves the chroma rows, leaving 20x12 samples. Both planes were
    // constant, so averaging rows cannot move them by more than rounding.
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            ASSERT_NEAR(o->pixels[1][y * o->pitches[1] + x], 60, 1) << x << "," << y;
            ASSERT_NEAR(o->pixels[2][y * o->pitches[2] + x], 30, 1) << x << "," << y;
        }
}

// Pictures keep what their samples stand for: the overlay says the frame's
// matrix and range, and a picture converted to I420 keeps its range, so the
// white of a full-range picture stays 255 and a studio one's 235. One
// overlay takes the frames in turn, as a stream whose tags change would.
TEST(KvsdlOverlay, PicturesKeepTheirMatrixAndRange)
{
    struct Case {
        const char* what;
        AVPixelFormat format;
        AVColorSpace space;
        AVColorRange range;
        // Expected values in the overlay's own terms. A yuvj format counts as full range even when
        // the frame's range is unspecified.
        int matrix, fullRange;
    };
    // The order matters: linked and converted pictures alternate, and full-range 4:2:2 comes
    // before and after studio 4:2:2. Settings kept from an earlier frame would show up in a later
    // row.
    const Case cases[] = {
        {"untagged 4:2:0, linked", AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED,
         KV_COLOUR_BT601, 0},
        {"BT.709 4:2:0, linked", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, KV_COLOUR_BT709, 0},
        {"untagged yuvj 4:2:0, linked", AV_PIX_FMT_YUVJ420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED,
         KV_COLOUR_BT601, 1},
        {"untagged yuvj 4:2:2, converted", AV_PIX_FMT_YUVJ422P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED,
         KV_COLOUR_BT601, 1},
        {"studio 4:2:2, converted", AV_PIX_FMT_YUV422P, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, KV_COLOUR_BT601, 0},
        {"full-range yuvj 4:2:2 again", AV_PIX_FMT_YUVJ422P, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, KV_COLOUR_BT709, 1},
        {"10-bit BT.2020 4:2:0, converted", AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG,
         KV_COLOUR_BT2020, 0},
        {"10-bit full-range BT.709 4:2:2, converted", AV_PIX_FMT_YUV422P10LE, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG,
         KV_COLOUR_BT709, 1},
    };
    const int w = 32, h = 16;
    OverlayPtr o(SDL_VoutFFmpeg_CreateOverlay(w, h, AV_PIX_FMT_YUV420P, nullptr));
    ASSERT_NE(o, nullptr);
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramePtr f = makeFrame(c.format, w, h);
        // The tags go on before the fill, which copies their meaning into the overlay's colour
        // fields.
        f->colorspace = c.space;
        f->color_range = c.range;
        // White of the picture's own range, neutral chroma.
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(c.format);
        // Two bits more than 8-bit, so the shift fits the 10-bit formats of the table: studio
        // white 235 becomes 940, full white 255 becomes 1020 and neutral 128 becomes 512. 1020 is
        // just under the 10-bit maximum of 1023, but comes back to 8 bits within the tolerance of
        // 1.
        const bool deep = d->comp[0].depth > 8;
        const int white = (c.fullRange ? 255 : 235) << (deep ? 2 : 0);
        const int grey = 128 << (deep ? 2 : 0);
        const int chromaRows = AV_CEIL_RSHIFT(h, d->log2_chroma_h);
        for (int p = 0; p < 3; ++p) {
            const int rows = p == 0 ? h : chromaRows;
            const int samples = (p == 0 ? w : AV_CEIL_RSHIFT(w, d->log2_chroma_w));
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < samples; ++x) {
                    // Line sizes count bytes even for 16-bit samples, so the row address is formed
                    // in bytes and cast afterwards.
                    uint8_t* row = f->data[p] + ptrdiff_t(y) * f->linesize[p];
                    const int v = p == 0 ? white : grey;
                    if (deep)
                        reinterpret_cast<uint16_t*>(row)[x] = uint16_t(v);
                    else
                        row[x] = uint8_t(v);
                }
        }
        ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(o.get(), f.get()), 0);
        EXPECT_EQ(o->colour.matrix, c.matrix);
        EXPECT_EQ(o->colour.full_range, c.fullRange);
        ASSERT_EQ(fourcc(o->format), "I420");
        // Samples from the middle of each plane: row 8, column 16 of luma, and row 4, column 8 of
        // the 16x8 chroma.
        EXPECT_NEAR(o->pixels[0][(h / 2) * o->pitches[0] + w / 2], c.fullRange ? 255 : 235, 1);
        EXPECT_NEAR(o->pixels[1][(h / 4) * o->pitches[1] + w / 4], 128, 1);
    }
    testing::internal::GetCapturedStdout();
}

// The overlay asks for 10-bit 4:4:4, so matching chroma layout is not enough to link an 8-bit
// frame. The tolerance of 4 admits both ways to widen a sample: 255 gives 1023 when scaled and
// 1020 when shifted by two.
TEST(KvsdlOverlay, EightBitIntoI4alBecomesTenBit)
{
    const int w = 32, h = 8;
    OverlayPtr o(SDL_VoutFFmpeg_CreateOverlay(w, h, AV_PIX_FMT_YUV444P10LE, nullptr));
    FramePtr f = makeFrame(AV_PIX_FMT_YUV444P, w, h);
    paint8(f.get(), 128, 255);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(o.get(), f.get()), 0);
    EXPECT_NE(o->pixels[0], f->data[0]);
    // The pitch is in bytes, so the row is found on the byte pointer before it is read as 16-bit
    // samples.
    auto at = [&](int plane, int x, int y) {
        return reinterpret_cast<const uint16_t*>(o->pixels[plane] + y * o->pitches[plane])[x];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double want = lumaAt(x, y) * 1023.0 / 255.0;
            ASSERT_NEAR(at(0, x, y), want, 4.0) << x << "," << y;
            ASSERT_NEAR(at(1, x, y), 128 * 1023.0 / 255.0, 4.0);
            ASSERT_NEAR(at(2, x, y), 1023, 4.0);
        }
}

// An overlay's format is not fixed at creation: a fill may change both format and plane count.
// Whoever displays it has to read them after the fill.
TEST(KvsdlOverlay, Nv12OverlayIsRebuiltWhenTheDecoderChangesFormat)
{
    OverlayPtr o(SDL_VoutFFmpeg_CreateOverlay(64, 16, AV_PIX_FMT_NV12, nullptr));
    ASSERT_EQ(fourcc(o->format), "NV12");
    // The decoder fell back to software: a YUV420P frame of the same size.
    FramePtr f = makeFrame(AV_PIX_FMT_YUV420P, 64, 16);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(o.get(), f.get()), 0);
    EXPECT_EQ(fourcc(o->format), "I420");
    EXPECT_EQ(o->planes, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(o->pixels[i], f->data[i]);

    // A 4:2:2 picture now converts into the rebuilt I420 layout.
    FramePtr g = makeFrame(AV_PIX_FMT_YUV422P, 64, 16);
    paint8(g.get(), 77, 99);
    ASSERT_EQ(SDL_VoutFillFrameYUVOverlay(o.get(), g.get()), 0);
    // Half of 64, the pitch of an I420 chroma plane, where NV12 would have 64. The sample below
    // sits in column 31, the last one, so a wrong pitch or a short row would be noticed.
    EXPECT_EQ(o->pitches[1], 32);
    EXPECT_NEAR(o->pixels[1][0], 77, 1);
    EXPECT_NEAR(o->pixels[2][5 * o->pitches[2] + 31], 99, 1);
}

// The frame matches the overlay as created, so the altered format field is the only cause for
// refusal. RV32 is accepted as a display preference but is no layout a picture can be converted
// into.
TEST(KvsdlOverlay, UnexpectedOverlayFormatIsRefused)
{
    OverlayPtr o(SDL_VoutFFmpeg_CreateOverlay(32, 16, AV_PIX_FMT_YUV420P, nullptr));
    FramePtr f = makeFrame(AV_PIX_FMT_YUV420P, 32, 16);
    const uint32_t kept = o->format;
    o->format = SDL_FCC_RV32;
    testing::internal::CaptureStdout();
    EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(o.get(), f.get()), -1);
    fflush(stdout);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("SDL_VoutFFmpeg_ConvertPicture: unexpected overlay format RV32"),
              std::string::npos);
    // Put back before the deleter runs, so the overlay is freed in the state it was made in.
    o->format = kept;
}

// 4:2:2 forces a conversion into the overlay's own rows, which were sized for 32x16; a 128x64
// picture would not fit there.
TEST(KvsdlOverlay, PictureLargerThanTheOverlayIsRefused)
{
    OverlayPtr o(SDL_VoutFFmpeg_CreateOverlay(32, 16, AV_PIX_FMT_YUV422P, nullptr));
    FramePtr f = makeFrame(AV_PIX_FMT_YUV422P, 128, 64);
    EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(o.get(), f.get()), -1);
}

namespace {
struct HookLog {
    int calls = 0;
    SDL_VoutOverlay* last = nullptr;
};
// Receives as `user` the pointer given when the hook was set. It keeps the overlay's address for
// comparison and takes no ownership.
int recordHook(void* user, SDL_VoutOverlay* overlay)
{
    auto* log = static_cast<HookLog*>(user);
    log->calls++;
    log->last = overlay;
    return 0;
}
}  // namespace

TEST(KvsdlVout, DisplayPassesOverlaysToTheHook)
{
    SDL_Vout* vout = SDL_Vout_CreateWin();
    ASSERT_NE(vout, nullptr);
    OverlayPtr o(SDL_Vout_CreateOverlay(16, 16, AV_PIX_FMT_YUV420P, vout));
    ASSERT_NE(o, nullptr);

    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(vout, o.get()), 0);  // no hook yet: nothing happens

    // The display object holds a bare pointer to this log, so the log must live as long as the
    // hook may be called.
    HookLog log;
    SDL_Vout_SetDisplayHook(&log, vout, recordHook);
    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(vout, o.get()), 0);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.last, o.get());

    testing::internal::CaptureStdout();
    // A zero height must be caught before the hook runs, which is why the call count still has to
    // be 1 afterwards.
    o->h = 0;
    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(vout, o.get()), -1);
    o->h = 16;
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("func_display_overlay_l: invalid overlay dimensions(16, 0)"), std::string::npos) << out;
    EXPECT_EQ(log.calls, 1);

    SDL_VoutFree(vout);
}

// Functions with a status give -1 for null and creation gives null; for those returning nothing,
// coming back at all is the test. SDL_VoutFreeP is given a null address here, not the address of a
// null pointer.
TEST(KvsdlVout, MissingArgumentsAreTolerated)
{
    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(nullptr, nullptr), -1);
    EXPECT_EQ(SDL_VoutSetOverlayFormat(nullptr, SDL_FCC_I420), -1);
    EXPECT_EQ(SDL_Vout_CreateOverlay(16, 16, AV_PIX_FMT_YUV420P, nullptr), nullptr);
    EXPECT_EQ(SDL_VoutFillFrameYUVOverlay(nullptr, nullptr), -1);
    EXPECT_EQ(SDL_VoutLockYUVOverlay(nullptr), -1);
    EXPECT_EQ(SDL_VoutUnlockYUVOverlay(nullptr), -1);
    SDL_VoutUnrefYUVOverlay(nullptr);
    SDL_VoutFreeYUVOverlay(nullptr);
    SDL_VoutFree(nullptr);
    SDL_VoutFreeP(nullptr);
    SDL_Vout* vout = SDL_Vout_CreateWin();
    // A valid display object with no overlay is a separate case from both being null.
    EXPECT_EQ(SDL_VoutDisplayYUVOverlay(vout, nullptr), -1);
    SDL_VoutFreeP(&vout);
}
