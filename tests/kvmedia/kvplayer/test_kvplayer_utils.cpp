// Address text, stream rotation, per-stream option filtering, error text and
// the application-event emitters.
#include <gtest/gtest.h>

#include "tests/common/test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/display.h>
}

#include "kvmedia/kvplayer/kv_ffmpeg_utils.h"
#include "kvmedia/kvplayer/kvapplication.h"

namespace {

// Collects FFmpeg's log lines for the duration of a test.
std::mutex g_logMutex;
// The callback and text() reach this string under g_logMutex, because FFmpeg may log from threads
// of its own.
std::string g_log;
// Stands in for FFmpeg's default log function. It stores the bare message without the usual
// context prefix, so tests can compare whole lines.
void logCallback(void*, int level, const char* fmt, va_list vl)
{
    // FFmpeg's level numbers rise with verbosity, so this drops info and debug lines and keeps
    // warnings and errors. Tests that compare the entire log depend on it.
    if (level > AV_LOG_WARNING)
        return;
    char line[1024];
    // Formatting happens before the lock is taken; a message longer than 1023 characters is cut.
    vsnprintf(line, sizeof(line), fmt, vl);
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log += line;
}
// Captures from construction to the end of the scope. The old text is cleared before the callback
// goes in. The destructor puts back FFmpeg's default callback and not an earlier capture, so two
// captures must not be nested.
struct LogCapture {
    LogCapture() { g_log.clear(); av_log_set_callback(logCallback); }
    ~LogCapture() { av_log_set_callback(av_log_default_callback); }
    std::string text() { std::lock_guard<std::mutex> lock(g_logMutex); return g_log; }
};

// An empty format context to which tests add streams by hand. avformat_free_context releases the
// streams and their side data too, so a stream from add() must not be freed separately or used
// after the context is gone.
struct Context {
    AVFormatContext* ic = avformat_alloc_context();
    ~Context() { avformat_free_context(ic); }
    // No file is read here, so the codec type and id that a demuxer would fill in are set
    // directly.
    AVStream* add(AVMediaType type, AVCodecID id)
    {
        AVStream* st = avformat_new_stream(ic, nullptr);
        st->codecpar->codec_type = type;
        st->codecpar->codec_id = id;
        return st;
    }
};

// Looks a key up exactly. Without the flag FFmpeg would ignore case. A key with a specifier such
// as "skip_frame:v" is not found under "skip_frame", which the filter tests rely on. A null
// dictionary counts as empty.
std::string entry(AVDictionary* d, const char* key)
{
    AVDictionaryEntry* e = av_dict_get(d, key, nullptr, AV_DICT_MATCH_CASE);
    return e ? e->value : "<none>";
}

}  // namespace

TEST(KvInetNtop, AddressesAsText)
{
    struct Case {
        int af;
        std::vector<uint8_t> bytes;
        // The buffer size told to the function, including room for the closing zero; it may be
        // smaller than the real buffer.
        int size;
        const char* want;  // nullptr: refused
    };
    const std::vector<uint8_t> doc = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // An IPv4-mapped address: ten zero bytes, then ff ff, then the four IPv4 bytes, which are
    // written in dotted form.
    const std::vector<uint8_t> mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 168, 1, 20};
    const std::vector<uint8_t> loop6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::vector<uint8_t> zero6(16, 0);
    const std::vector<uint8_t> compat = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 7};
    // As 16-bit words this is 2001 0 0 1 0 0 1 2, with two zero runs of length two. Only one run
    // may become "::", or the text could not be read back without doubt.
    const std::vector<uint8_t> tie = {0x20, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 2};
    const std::vector<uint8_t> single = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    // The zero run reaches the end of the address, so the text ends in "::". The word 0x0012 loses
    // its leading zeros.
    const std::vector<uint8_t> tail = {0xfe, 0x80, 0, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> v4 = {127, 0, 0, 1};
    // The longest IPv4 text: 15 characters and the closing zero need 16 bytes, so a size of 15 is
    // refused.
    const std::vector<uint8_t> v4max = {255, 255, 255, 255};
    const Case cases[] = {
        {AF_INET6, doc, 64, "2001:db8::1"},
        {AF_INET6, mapped, 64, "::ffff:192.168.1.20"},
        {AF_INET6, loop6, 64, "::1"},
        {AF_INET6, zero6, 64, "::"},
        {AF_INET6, compat, 64, "::10.0.0.7"},
        {AF_INET6, tie, 64, "2001::1:0:0:1:2"},      // first of two equal runs wins
        {AF_INET6, single, 64, "2001:db8:0:1:1:1:1:1"}, // a lone zero word stays
        {AF_INET6, tail, 64, "fe80:12::"},
        {AF_INET6, doc, 12, "2001:db8::1"},          // exactly fits with its zero
        {AF_INET6, doc, 11, nullptr},                // one byte short
        {AF_INET, v4, 16, "127.0.0.1"},
        {AF_INET, v4max, 16, "255.255.255.255"},
        {AF_INET, v4max, 15, nullptr},
        {AF_UNIX, v4, 64, nullptr},
    };
    for (const Case& c : cases) {
        char buf[64];
        // Filling the buffer with a letter makes a missing closing zero visible; leftover zero
        // bytes would hide it.
        memset(buf, 'x', sizeof(buf));
        const char* got = kv_inet_ntop(c.af, c.bytes.data(), buf, c.size);
        // Refused cases stop here, because the C library gets a full-size buffer below and would
        // accept them.
        if (!c.want) {
            EXPECT_EQ(got, nullptr) << c.size;
            continue;
        }
        // Success returns the caller's own buffer, as inet_ntop does.
        ASSERT_EQ(got, buf) << c.want;
        EXPECT_STREQ(buf, c.want);
        // Same answer as the C library's formatter.
        char ref[INET6_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(c.af, c.bytes.data(), ref, sizeof(ref)), nullptr);
        EXPECT_STREQ(buf, ref);
    }
}

TEST(StreamRotation, TagAndDisplayMatrix)
{
    // One stream's rotation sources and the angle in degrees expected from them. The angle is
    // brought to one turn, so -90 becomes 270 and 360 becomes 0. An angle such as 45, far from a
    // quarter turn, is returned unchanged but logs a warning.
    struct Case {
        const char* tag;      // nullptr: none
        double matrixAngle;   // NAN: no display matrix
        double want;
        bool oddWarning;
    };
    const Case cases[] = {
        {"90", NAN, 90, false},
        {"-90", NAN, 270, false},
        {"45", NAN, 45, true},
        {"180", NAN, 180, false},
        {"360", NAN, 0, false},
        {"359.5", NAN, -0.5, false},    // within the rounding margin of 0
        {"90x", NAN, 0, false},         // text after the number
        {"0", -90, 270, false},         // "0" defers to the matrix
        {nullptr, 90, 90, false},       // a clockwise quarter turn
        {nullptr, -180, 180, false},
        {"90", 180, 90, false},         // the tag wins when not 0
        {nullptr, NAN, 0, false},
    };
    for (const Case& c : cases) {
        Context ctx;
        AVStream* st = ctx.add(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
        if (c.tag)
            av_dict_set(&st->metadata, "rotate", c.tag, 0);
        // NAN stands for no matrix and must be tested with isnan, since it compares unequal even
        // to itself.
        if (!std::isnan(c.matrixAngle)) {
            // The display matrix is nine 32-bit integers, a 3 by 3 matrix. The stream owns the
            // side data, so nothing is freed here.
            auto* m = reinterpret_cast<int32_t*>(av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
            ASSERT_NE(m, nullptr);
            // This setter takes clockwise degrees while FFmpeg's getter answers counter-clockwise.
            // The sign has to be turned once on the way back for 90 to come out as 90 and -90 as
            // 270.
            av_display_rotation_set(m, c.matrixAngle);
        }
        // Starts after the stream is set up, so that the log holds just what stream_rotation
        // writes.
        LogCapture log;
        double got = stream_rotation(st);
        EXPECT_NEAR(got, c.want, 1e-6) << (c.tag ? c.tag : "-") << " / " << c.matrixAngle;
        // The warning must be the first thing logged. An empty log gives npos and counts as no
        // warning.
        bool warned = log.text().find("Odd rotation angle.\n") == 0;
        EXPECT_EQ(warned, c.oddWarning) << log.text();
    }
}

TEST(FilterStreamCodecOpts, PerStreamDecoderOptions)
{
    // The order of the two adds fixes the stream indexes, video 0 and audio 1, which are used for
    // the per-stream array further down.
    Context ctx;
    AVStream* video = ctx.add(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
    AVStream* audio = ctx.add(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC);

    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "threads", "3", 0);          // a codec option for every stream
    av_dict_set(&opts, "vlowres", "1", 0);          // 'v' + codec option, itself none
    av_dict_set(&opts, "skip_frame:v", "all", 0);   // only for video streams
    av_dict_set(&opts, "request_sample_fmt:a", "s16", 0);
    av_dict_set(&opts, "no_such_option", "1", 0);   // dropped
    av_dict_set(&opts, "is_avc", "1", 0);           // private option of the h264 decoder

    // No decoder is passed, so the codec id has to be enough to recognise is_avc as an option of
    // the H.264 decoder.
    AVDictionary* v = filter_stream_codec_opts(opts, AV_CODEC_ID_H264, ctx.ic, video, nullptr);
    EXPECT_EQ(entry(v, "threads"), "3");
    // The leading 'v' is taken off and the rest is stored as the real option name; the prefixed
    // key itself does not appear in the result.
    EXPECT_EQ(entry(v, "lowres"), "1");
    EXPECT_EQ(entry(v, "vlowres"), "<none>");
    EXPECT_EQ(entry(v, "skip_frame"), "all");
    EXPECT_EQ(entry(v, "request_sample_fmt"), "<none>");
    EXPECT_EQ(entry(v, "no_such_option"), "<none>");
    EXPECT_EQ(entry(v, "is_avc"), "1");
    // The result is a separate dictionary that the caller frees; opts is used again for the audio
    // stream.
    av_dict_free(&v);

    AVDictionary* a = filter_stream_codec_opts(opts, AV_CODEC_ID_AAC, ctx.ic, audio, nullptr);
    EXPECT_EQ(entry(a, "threads"), "3");
    // The 'v' prefix and the ":v" specifier both keep an option away from audio, and is_avc is
    // dropped because the AAC decoder has no such option.
    EXPECT_EQ(entry(a, "lowres"), "<none>");
    EXPECT_EQ(entry(a, "skip_frame"), "<none>");
    EXPECT_EQ(entry(a, "request_sample_fmt"), "s16");
    EXPECT_EQ(entry(a, "is_avc"), "<none>");
    av_dict_free(&a);

    // The caller's keys keep their stream specifiers.
    EXPECT_EQ(entry(opts, "skip_frame:v"), "all");

    // Answers an array with one dictionary per stream, in stream order, each filtered for that
    // stream's codec.
    AVDictionary** per = find_stream_info_opts(ctx.ic, opts);
    ASSERT_NE(per, nullptr);
    EXPECT_EQ(entry(per[0], "lowres"), "1");
    EXPECT_EQ(entry(per[0], "skip_frame"), "all");
    EXPECT_EQ(entry(per[1], "request_sample_fmt"), "s16");
    // The dictionaries have to go first, because freeing the array releases just the pointers to
    // them.
    for (unsigned i = 0; i < ctx.ic->nb_streams; ++i)
        av_dict_free(&per[i]);
    av_freep(&per);

    // A broken specifier fails the whole filter.
    av_dict_set(&opts, "threads:q9", "2", 0);
    LogCapture log;
    EXPECT_EQ(filter_stream_codec_opts(opts, AV_CODEC_ID_H264, ctx.ic, video, nullptr), nullptr);
    EXPECT_NE(log.text().find("Invalid stream specifier: q9."), std::string::npos) << log.text();
    av_dict_free(&opts);

    Context empty;
    // A context without streams also answers null, so a null result here does not by itself mean a
    // failure.
    EXPECT_EQ(find_stream_info_opts(empty.ic, nullptr), nullptr);
}

TEST(CmdUtils, ErrorTextCodecsAndArrays)
{
    {
        LogCapture log;
        // ENOENT is a system error whose text comes from the C library, while the invalid-data
        // code below is FFmpeg's own and takes its text from FFmpeg. Both must come out as name,
        // colon, text and a line end.
        print_ffmpeg_error("movie.mp4", AVERROR(ENOENT));
        EXPECT_EQ(log.text(), "movie.mp4: No such file or directory\n");
    }
    {
        LogCapture log;
        print_ffmpeg_error("x", AVERROR_INVALIDDATA);
        EXPECT_EQ(log.text(), "x: Invalid data found when processing input\n");
    }

    // A null codec starts the search, and passing the last one found continues it. The final
    // argument picks decoders with 0 and encoders with 1.
    const AVCodec* first = next_codec_with_id(AV_CODEC_ID_H264, nullptr, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, AV_CODEC_ID_H264);
    EXPECT_TRUE(av_codec_is_decoder(first));
    int count = 0;
    // The cap ends the loop should the search never reach its end; a count of 100 then fails the
    // check below.
    for (const AVCodec* c = first; c && count < 100; c = next_codec_with_id(AV_CODEC_ID_H264, c, 0))
        ++count;
    EXPECT_GE(count, 1);
    EXPECT_LT(count, 100);
    // FFmpeg has an MPEG-4 encoder of its own, whereas H.264 encoding depends on outside libraries
    // or system encoders and may be absent from a build.
    const AVCodec* enc = next_codec_with_id(AV_CODEC_ID_MPEG4, nullptr, 1);
    ASSERT_NE(enc, nullptr);
    EXPECT_TRUE(av_codec_is_encoder(enc));

    const AVCodecDescriptor** descs = nullptr;
    unsigned n = list_codec_descriptors(&descs);
    EXPECT_GT(n, 100u);
    EXPECT_EQ(descs[0], avcodec_descriptor_next(nullptr));  // FFmpeg's own order
    // Releases just the array; the descriptors it points to are FFmpeg's static data.
    av_free(descs);

    int size = 2;
    int* arr = static_cast<int*>(av_malloc(2 * sizeof(int)));
    arr[0] = 11;
    arr[1] = 22;
    // Grows from 2 to 5 elements. The block may move, so the pointer is replaced by the result.
    // Old values stay, new elements are zero, and the size is updated through its pointer.
    arr = static_cast<int*>(grow_option_array(arr, sizeof(int), &size, 5));
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(arr[1], 22);
    EXPECT_EQ(arr[2], 0);
    EXPECT_EQ(arr[4], 0);
    {
        LogCapture log;
        // INT_MAX / 4 is 536870911 elements, with four-byte integers just under 2 GiB. The request
        // is refused and size stays 5, so the result is not assigned to arr, which is still valid
        // and freed below.
        EXPECT_EQ(grow_option_array(arr, sizeof(int), &size, INT_MAX / 4), nullptr);
        EXPECT_NE(log.text().find("Array too big."), std::string::npos);
        EXPECT_EQ(size, 5);
    }
    av_free(arr);
}

namespace {
// One event as the handler received it: its code and a copy of the record's bytes.
struct Event {
    int code;
    std::vector<uint8_t> data;
};
// Collects the events of one context. Tests pass its address as the opaque pointer, so it has to
// outlive the context. The answer is what the handler returns for each event.
struct Recorder {
    std::vector<Event> events;
    int answer = 0;
};
// The event function of the tests. It finds its Recorder through the context's opaque pointer and
// copies the bytes, since the emitter's record need not outlive the call.
int recordEvent(KvAppContext* h, int code, void* data, size_t size)
{
    auto* r = static_cast<Recorder*>(h->opaque);
    auto* p = static_cast<uint8_t*>(data);
    r->events.push_back({code, std::vector<uint8_t>(p, p + size)});
    return r->answer;
}
// Reads a recorded event as a record of type T. The size check catches a wrong record type, and
// memcpy avoids any demand on the alignment of the byte vector.
template <typename T>
T as(const Event& e)
{
    T t;
    EXPECT_EQ(e.data.size(), sizeof(T));
    memcpy(&t, e.data.data(), sizeof(T));
    return t;
}
}  // namespace

TEST(KvApp, EmittersBuildTheirRecords)
{
    Recorder rec;
    KvAppContext* h = nullptr;
    ASSERT_EQ(kvapp_create(&h, &rec), 0);
    EXPECT_EQ(h->opaque, &rec);
    // Without an event function nothing is sent and the answers are 0.
    EXPECT_EQ(kvapp_on_tcp_open(h), 0);
    // Set only after the call above, which needs a context without an event function.
    h->func_on_app_event = recordEvent;
    rec.answer = 42;

    // Wider than 32 bits, so an argument cut to an int on its way would not compare equal.
    const intptr_t arg = intptr_t(0x1234567890LL);
    kvapp_on_url_event1(h, arg, "http://127.0.0.1/a.mp4");
    // The 64-bit value is split into two words: the low half 7 goes to word[1] and the high half 5
    // to word[2].
    kvapp_on_url_event3(h, arg, "u3", 0x0000000500000007LL);
    // A negative 64-bit value keeps its sign across the split: -2 has the low word -2 and the high
    // word -1.
    kvapp_on_url_event4(h, arg, "u4", -2, 8, 9);
    kvapp_on_url_event2(h, arg, std::string(5000, 'z').c_str(), 3, 4);
    // The next four calls must send nothing: a zero argument, a null URL, zero bytes read, and a
    // zero argument again.
    kvapp_on_url_event1(h, 0, "ignored");
    kvapp_on_url_event1(h, arg, nullptr);
    kvapp_on_bytes_read(h, arg, 0);
    kvapp_on_bytes_read(h, 0, 100);
    kvapp_on_bytes_read(h, arg, 4096);
    KvAppStatistic stat{0, 1, 2, 3};
    kvapp_on_statistic(h, &stat);
    KvAppCacheStatistic cache{4, 5, 6};
    kvapp_on_cache_statistic(h, &cache);
    KvAppIOControl ctl{};
    // The code is passed on as given, and the handler's answer comes back to the caller.
    EXPECT_EQ(kvapp_on_io_control(h, 0x40000, &ctl), 42);
    EXPECT_EQ(kvapp_on_tcp_open(h), 42);

    // Four URL events, one for bytes read, two statistics, the I/O control and the TCP open make
    // nine.
    ASSERT_EQ(rec.events.size(), 9u);
    auto e1 = as<KvAppUrlEvent>(rec.events[0]);
    EXPECT_EQ(rec.events[0].code, KVAPP_EVENT_URL_1);
    EXPECT_EQ(e1.arg, arg);
    EXPECT_STREQ(e1.url, "http://127.0.0.1/a.mp4");
    for (int w : e1.word)
        EXPECT_EQ(w, 0);
    auto e3 = as<KvAppUrlEvent>(rec.events[1]);
    EXPECT_EQ(e3.word[0], 0);
    EXPECT_EQ(e3.word[1], 7);
    EXPECT_EQ(e3.word[2], 5);
    EXPECT_EQ(e3.word[3], 0);
    auto e4 = as<KvAppUrlEvent>(rec.events[2]);
    EXPECT_EQ(e4.word[1], -2);
    EXPECT_EQ(e4.word[2], -1);
    EXPECT_EQ(e4.word[3], 8);
    EXPECT_EQ(e4.word[4], 9);
    auto e2 = as<KvAppUrlEvent>(rec.events[3]);
    // 5000 characters are cut to 4095 and the closing zero, 4096 bytes in all.
    EXPECT_EQ(strlen(e2.url), 4095u);  // cut, still terminated
    EXPECT_EQ(e2.word[1], 0);
    // The two integers land in word[3] and word[4], the same places as the 8 and 9 of the event
    // before.
    EXPECT_EQ(e2.word[3], 3);
    EXPECT_EQ(e2.word[4], 4);
    EXPECT_EQ(rec.events[4].code, KVAPP_EVENT_BYTES_READ);
    EXPECT_EQ(as<KvAppBytesRead>(rec.events[4]).bytes, 4096);
    EXPECT_EQ(rec.events[5].code, KVAPP_EVENT_STATISTIC);
    // Handlers receive the record as raw bytes and a size, so the size is part of the interface; a
    // field added or widened shows up here.
    EXPECT_EQ(rec.events[5].data.size(), 32u);
    EXPECT_EQ(as<KvAppStatistic>(rec.events[5]).buf_capacity, 3);
    EXPECT_EQ(rec.events[6].code, KVAPP_EVENT_CACHE_STATISTIC);
    EXPECT_EQ(rec.events[6].data.size(), 24u);
    EXPECT_EQ(rec.events[7].code, 0x40000);
    EXPECT_EQ(rec.events[7].data.size(), 4116u);
    EXPECT_EQ(rec.events[8].code, KVAPP_EVENT_TCP_OPEN);
    auto open = as<KvAppPeer>(rec.events[8]);
    // No connection exists yet when the open is announced, so the peer's family is 0 and its
    // address text is empty.
    EXPECT_EQ(open.family, 0);
    EXPECT_EQ(open.ip[0], 0);

    kvapp_closep(&h);
    EXPECT_EQ(h, nullptr);
    // Closing sets the pointer to null, and a second close of a null pointer does nothing.
    kvapp_closep(&h);
}

TEST(KvApp, TcpConnectedReportsThePeer)
{
    Recorder rec;
    KvAppContext* h = nullptr;
    ASSERT_EQ(kvapp_create(&h, &rec), 0);
    h->func_on_app_event = recordEvent;

    int server = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays 0, so the system picks a free one. getsockname reads it back below, which the
    // connect and the port check both need.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // The kernel completes a connection into the backlog by itself, so the client can connect from
    // the same thread without an accept.
    ASSERT_EQ(listen(server, 1), 0);
    socklen_t len = sizeof(addr);
    getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);

    EXPECT_EQ(kvapp_on_tcp_connected(h, 77, client), 0);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].code, KVAPP_EVENT_TCP_CONNECTED);
    auto peer = as<KvAppPeer>(rec.events[0]);
    EXPECT_EQ(peer.arg, 77);
    EXPECT_EQ(peer.family, AF_INET);
    EXPECT_STREQ(peer.ip, "127.0.0.1");
    // The port is not converted to host order. On a little-endian machine port 8080, 0x1f90, would
    // be reported as 0x901f, which is 36895.
    EXPECT_EQ(peer.port, int32_t(addr.sin_port));  // network byte order, as stored
    EXPECT_EQ(peer.fd, client);

    // A socket with no peer and a bad descriptor send nothing.
    int lone = socket(AF_INET, SOCK_STREAM, 0);
    // An unconnected socket and a bad descriptor have no peer to look up. Both answer 0, like a
    // sent event whose handler answers 0, so the unchanged event count is what tells them apart.
    EXPECT_EQ(kvapp_on_tcp_connected(h, 77, lone), 0);
    EXPECT_EQ(kvapp_on_tcp_connected(h, 77, -1), 0);
    EXPECT_EQ(rec.events.size(), 1u);
    close(lone);
    close(client);
    close(server);
    kvapp_closep(&h);
}

TEST(KvApp, TcpConnectedReportsAnIpv6Peer)
{
    int server = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    // A machine without IPv6 loopback fails here at the socket or at the bind. The test is then
    // skipped instead of failed, after closing a socket that was opened.
    if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (server >= 0)
            close(server);
        KV_SKIP_UNAVAILABLE("no IPv6 loopback here");
    }
    ASSERT_EQ(listen(server, 1), 0);
    socklen_t len = sizeof(addr);
    getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    int client = socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);

    Recorder rec;
    KvAppContext* h = nullptr;
    ASSERT_EQ(kvapp_create(&h, &rec), 0);
    h->func_on_app_event = recordEvent;
    kvapp_on_tcp_connected(h, 5, client);
    ASSERT_EQ(rec.events.size(), 1u);
    auto peer = as<KvAppPeer>(rec.events[0]);
    EXPECT_EQ(peer.family, AF_INET6);
    // The IPv6 loopback, fifteen zero bytes and a 1, in its short form.
    EXPECT_STREQ(peer.ip, "::1");
    EXPECT_EQ(peer.port, int32_t(addr.sin6_port));
    kvapp_closep(&h);
    close(client);
    close(server);
}

// Error codes go into log lines as text: tag codes as their four characters,
// the bytes that are not printable (an HTTP status's marker) escaped.
TEST(CmdUtils, ErrorTagsAsText)
{
    // FFmpeg builds its own error codes from four characters, so the space after EOF belongs to
    // the tag. The HTTP codes start with the byte 0xf8, which is written as an escape. System
    // errors appear as their number; 22 and 110 are the Linux values.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {AVERROR_HTTP_NOT_FOUND, "\\xf8404"},
        {AVERROR_HTTP_SERVER_ERROR, "\\xf85XX"},
        {AVERROR_EOF, "EOF "},
        {AVERROR_EXIT, "EXIT"},
        {AVERROR_INVALIDDATA, "INDA"},
        {AVERROR(EINVAL), "errno 22"},
        {AVERROR(ETIMEDOUT), "errno 110"},
    };
    for (const auto& c : cases) {
        char buf[32];
        EXPECT_STREQ(ffp_error_tag_text(c.code, buf, sizeof(buf)), c.text) << c.code;
        // The text must stay printable ASCII, from the space up to the tilde, so that it can go
        // into a log line unchanged.
        for (const char* p = buf; *p; ++p)
            EXPECT_TRUE(*p >= 0x20 && *p < 0x7f) << c.code;
    }
    // A short buffer is cut, never overrun.
    char small[5];
    // The escape takes four characters and the closing zero the fifth byte, so nothing of the 404
    // fits.
    EXPECT_STREQ(ffp_error_tag_text(AVERROR_HTTP_NOT_FOUND, small, sizeof(small)), "\\xf8");
}
