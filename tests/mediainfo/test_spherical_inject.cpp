// Spherical-video metadata injection checked with outside readers: ffprobe
// and exiftool must see the metadata, ffmpeg must decode the same frames
// without complaint, and failures must leave an empty output.
#include "mediainfo/Mp4Box.h"
#include "mediainfo/SphericalMetadata.h"
#include "tests/mediainfo/mp4_walk.h"
#include "tests/common/test_support.h"

#include <QFile>
#include <QXmlStreamReader>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kRdfNs[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char kGSphericalNs[] = "http://ns.google.com/videos/1.0/spherical/";
const std::string kUuidBytes("\xff\xcc\x82\x63\xf8\x55\x4a\x93\x88\x14\x58\x7a\x02\x52\x1f\xdd", 16);

struct Quiet {
    Quiet() { Box::setTraceStream(nullptr); }
    ~Quiet() { Box::setTraceStream(stdout); }
};

std::string q(const std::string& s) { return kvtest::shellQuote(s); }

bool needTools() { return kvtest::haveProgram("ffmpeg") && kvtest::haveProgram("ffprobe"); }

// Stream index -> codec type and whether ffprobe reports an equirectangular
// spherical mapping on it.
struct ProbeStream {
    std::string type;
    bool spherical = false;
};
std::map<int, ProbeStream> probe(const std::string& file) {
    std::string out;
    kvtest::run("ffprobe -v error -show_entries stream=index,codec_type:stream_side_data=side_data_type,projection "
                "-of flat " + q(file), &out);
    // Lines like: streams.stream.0.codec_type="video"
    //             streams.stream.0.side_data_list.side_data.1.side_data_type="Spherical Mapping"
    //             streams.stream.0.side_data_list.side_data.1.projection="equirectangular"
    std::map<int, ProbeStream> streams;
    std::map<std::string, std::string> mapping;  // side data key prefix -> type / projection
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        const std::string head = "streams.stream.";
        if (line.compare(0, head.size(), head) != 0) continue;
        const int index = std::atoi(line.c_str() + head.size());
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key.size() > 11 && key.compare(key.size() - 11, 11, ".codec_type") == 0 &&
            key.find("side_data") == std::string::npos)
            streams[index].type = value.substr(1, value.size() - 2);
        const size_t dot = key.rfind('.');
        if (key.find("side_data_list") != std::string::npos) mapping[key.substr(0, dot) + key.substr(dot)] = value;
        if (key.find(".projection") != std::string::npos && value == "\"equirectangular\"" &&
            mapping[key.substr(0, dot) + ".side_data_type"] == "\"Spherical Mapping\"")
            streams[index].spherical = true;
    }
    return streams;
}

// Each line of `text` with everything from the first `from` to the line's
// end cut off.
std::string cutLines(const std::string& text, const std::string& from) {
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) out += line.substr(0, line.find(from)) + "\n";
    return out;
}

// One ffmpeg run reads a file for three checks: per-frame checksums of the
// decoded video, per-packet checksums of video and sound copied as they
// are, and what ffmpeg complains about while decoding them (object
// addresses cut out). With copied packets the stream's side data rides on
// the first packet ("S=..."); the new spherical mapping shows there, so only
// the data itself is compared.
struct Read {
    std::string frames, packets, errors;
};
Read readWithFfmpeg(const std::string& file, const kvtest::TempDir& tmp) {
    const std::string frames = tmp.file("frames.md5"), packets = tmp.file("packets.md5");
    Read r;
    kvtest::run("ffmpeg -nostdin -v error -y -i " + q(file) + " -map 0:v -f framemd5 " + q(frames) +
                    " -map 0:v -map 0:a? -c copy -f framemd5 " + q(packets) + " -map 0:v -map 0:a? -f null - 2>&1",
                &r.errors);
    static const std::regex address(" @ 0x[0-9a-f]*");
    r.errors = std::regex_replace(r.errors, address, "");
    r.frames = cutLines(kvtest::readFile(frames), ", S=");
    r.packets = cutLines(kvtest::readFile(packets), ", S=");
    return r;
}

int videoTracksWithoutUuid(const mp4walk::File& f) {
    int n = 0;
    for (const auto& t : f.tracks) n += (t.handler == "vide" && t.uuidCount == 0);
    return n;
}

// Everything the injection must show on one input file.
void checkInjection(const std::string& input, const kvtest::TempDir& tmp) {
    Quiet quiet;
    const std::string in = kvtest::readFile(input);
    const mp4walk::File before = mp4walk::parse(in);
    ASSERT_TRUE(before.ok);
    const int gaining = videoTracksWithoutUuid(before);

    const std::string outPath = tmp.file("out.mp4");
    ASSERT_EQ(injectSphericalMetadata(input.c_str(), outPath.c_str(), ""), 0);
    const std::string out = kvtest::readFile(outPath);

    // Same decoded pictures (this catches offsets that missed the media data), same packets, and nothing for ffmpeg to complain about.
    const Read source = readWithFfmpeg(input, tmp);
    EXPECT_NE(source.frames.find("0,          0,"), std::string::npos) << "no frames decoded";
    const Read injected = readWithFfmpeg(outPath, tmp);
    EXPECT_TRUE(injected.frames == source.frames) << "decoded video differs";
    EXPECT_FALSE(source.packets.empty());
    EXPECT_TRUE(injected.packets == source.packets) << "packets differ";
    // Nothing new to complain about (one real file's own projection box is
    // unknown to ffmpeg; that line is there before and after).
    EXPECT_EQ(injected.errors, source.errors);

    // Exactly one box more per video track that had none.
    EXPECT_EQ(out.size(), in.size() + size_t(454 * gaining));
    const mp4walk::File after = mp4walk::parse(out);
    ASSERT_TRUE(after.ok);
    ASSERT_EQ(after.tracks.size(), before.tracks.size());

    // Where the first media data box moved to is how far every offset moves.
    int64_t mdatBefore = -1, mdatAfter = -1;
    for (const auto& t : before.top) if (t.name == "mdat" && mdatBefore < 0) mdatBefore = t.offset;
    for (const auto& t : after.top) if (t.name == "mdat" && mdatAfter < 0) mdatAfter = t.offset;
    const int64_t shift = mdatAfter - mdatBefore;

    for (size_t i = 0; i < after.tracks.size(); ++i) {
        SCOPED_TRACE("track " + std::to_string(i) + " " + before.tracks[i].handler);
        const auto& a = before.tracks[i];
        const auto& b = after.tracks[i];
        EXPECT_EQ(b.handler, a.handler);
        ASSERT_EQ(b.chunkOffsets.size(), a.chunkOffsets.size());
        for (size_t k = 0; k < a.chunkOffsets.size(); ++k)
            ASSERT_EQ(int64_t(b.chunkOffsets[k]), int64_t(a.chunkOffsets[k]) + shift);
        if (a.handler == "vide") {
            ASSERT_EQ(b.uuidCount, 1);
            if (a.uuidCount == 0) {
                EXPECT_EQ(b.uuidPayloads[0], kUuidBytes + generateSphericalXml());
                EXPECT_EQ(b.size, a.size + 454);
            } else {
                EXPECT_EQ(b.uuidPayloads, a.uuidPayloads);  // the track's own box stays
            }
        } else {
            // Other tracks are untouched apart from their shifted offsets.
            EXPECT_EQ(b.uuidCount, a.uuidCount);
            ASSERT_EQ(b.size, a.size);
            std::string track = out.substr(b.offset, b.size);
            const size_t table = a.chunkOffsets.size() * (a.offsetBox == "co64" ? 8 : 4);
            track.replace(b.entriesAt - b.offset, table, in.substr(a.entriesAt, table));
            EXPECT_TRUE(track == in.substr(a.offset, a.size)) << "track bytes changed beyond its chunk offsets";
        }
    }

    // Outside readers see a spherical video on every video stream.
    int videoStreams = 0;
    for (const auto& [index, s] : probe(outPath)) {
        if (s.type != "video") continue;
        ++videoStreams;
        EXPECT_TRUE(s.spherical) << "stream " << index << " lacks the spherical mapping";
    }
    EXPECT_EQ(videoStreams, int(std::count_if(after.tracks.begin(), after.tracks.end(),
                                              [](const mp4walk::Track& t) { return t.handler == "vide"; })));
    if (kvtest::haveProgram("exiftool")) {
        // With -a exiftool lists the tags of each track's box separately.
        std::string tags;
        kvtest::run("exiftool -a -XMP-GSpherical:all " + q(outPath), &tags);
        auto count = [&tags](const std::string& pattern) {
            const std::regex line(pattern);
            std::istringstream lines(tags);
            int n = 0;
            for (std::string l; std::getline(lines, l);) n += std::regex_search(l, line);
            return n;
        };
        EXPECT_EQ(count("^Spherical +: +true$"), videoStreams) << tags;
        EXPECT_EQ(count("^Projection Type +: +equirectangular$"), videoStreams) << tags;
    }

    // A second run adds nothing: one box per video track, same bytes.
    const std::string again = tmp.file("again.mp4");
    ASSERT_EQ(injectSphericalMetadata(outPath.c_str(), again.c_str(), ""), 0);
    EXPECT_TRUE(kvtest::readFile(again) == out) << "second injection changed the file";
}

}  // namespace

TEST(SphericalMetadata, XmlAndBoxLayout) {
    const std::string xml = generateSphericalXml();
    EXPECT_EQ(xml.size(), 430u);

    // Parsed as XML with namespaces: the RDF root, four spherical elements.
    QXmlStreamReader r(QByteArray::fromStdString(xml));
    std::map<std::string, std::string> values;
    std::string root;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement) continue;
        if (root.empty()) {
            root = r.namespaceUri().toString().toStdString() + r.name().toString().toStdString();
            continue;
        }
        EXPECT_EQ(r.namespaceUri().toString().toStdString(), kGSphericalNs);
        const std::string name = r.name().toString().toStdString();
        values[name] = r.readElementText().toStdString();
    }
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    EXPECT_EQ(root, std::string(kRdfNs) + "SphericalVideo");
    EXPECT_EQ(values, (std::map<std::string, std::string>{{"Spherical", "true"},
                                                          {"Stitched", "true"},
                                                          {"StitchingSoftware", "Spherical Metadata Tool"},
                                                          {"ProjectionType", "equirectangular"}}));

    std::unique_ptr<Box> b(makeSphericalUuidBox(xml));
    EXPECT_STREQ(b->name, "uuid");
    EXPECT_EQ(b->headerSize, 8);
    EXPECT_EQ(b->totalSize(), 454);
    ASSERT_TRUE(b->hasContents());
    EXPECT_EQ(std::string(b->contentBytes()->begin(), b->contentBytes()->end()), kUuidBytes + xml);
}

TEST(SphericalMetadata, GeneratedFiles) {
    if (!needTools()) KV_SKIP_MISSING("ffmpeg/ffprobe not on PATH");
    // moov after mdat; moov in front (offsets move); two video tracks; and
    // 64-bit chunk offsets with moov in front.
    for (const char* name : {"tail.mp4", "fast.mp4", "twovideo.mp4", "co64.mp4"}) {
        SCOPED_TRACE(name);
        KV_REQUIRE_FIXTURE(path, std::string("mp4box/") + name);
        kvtest::TempDir tmp;
        checkInjection(path, tmp);
    }
}

TEST(SphericalMetadata, FixturesHaveTheLayoutsTheyClaim) {
    KV_REQUIRE_FIXTURE(tail, "mp4box/tail.mp4");
    KV_REQUIRE_FIXTURE(fast, "mp4box/fast.mp4");
    KV_REQUIRE_FIXTURE(two, "mp4box/twovideo.mp4");
    KV_REQUIRE_FIXTURE(wide, "mp4box/co64.mp4");
    auto order = [](const std::string& p) {
        std::string s;
        for (const auto& t : mp4walk::parse(kvtest::readFile(p)).top) s += t.name + " ";
        return s;
    };
    EXPECT_LT(order(tail).find("mdat"), order(tail).find("moov"));
    EXPECT_LT(order(fast).find("moov"), order(fast).find("mdat"));
    EXPECT_LT(order(wide).find("moov"), order(wide).find("mdat"));
    const auto w = mp4walk::parse(kvtest::readFile(wide));
    ASSERT_FALSE(w.tracks.empty());
    for (const auto& t : w.tracks) EXPECT_EQ(t.offsetBox, "co64");
    EXPECT_EQ(videoTracksWithoutUuid(mp4walk::parse(kvtest::readFile(two))), 2);
}

TEST(SphericalMetadata, RealFiles) {
    if (!needTools()) KV_SKIP_MISSING("ffmpeg/ffprobe not on PATH");
    {
        SCOPED_TRACE("2:1 video without metadata");
        KV_REQUIRE_MEDIA(mono, "testRoom1_1920Mono.mp4");
        kvtest::TempDir tmp;
        checkInjection(mono, tmp);
        // The same file with its moov moved in front of the media data.
        const std::string front = tmp.file("front.mp4");
        ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -y -i " + q(mono) + " -map 0 -c copy -movflags +faststart " + q(front)), 0);
        kvtest::TempDir tmp2;
        checkInjection(front, tmp2);
    }
    for (const char* name : {"testRoom1_1080Stereo.mp4", "sphericalv2.mp4"}) {
        SCOPED_TRACE(name);
        KV_REQUIRE_MEDIA(path, name);
        kvtest::TempDir tmp;
        checkInjection(path, tmp);
        // The video track already has its own box, so nothing changes at all.
        EXPECT_TRUE(kvtest::readFile(tmp.file("out.mp4")) == kvtest::readFile(path));
    }
}

TEST(SphericalMetadata, LoadAndSaveWithoutChangesIsByteIdentical) {
    Quiet quiet;
    std::vector<std::string> files;
    for (const char* f : {"tail.mp4", "fast.mp4", "twovideo.mp4", "co64.mp4"}) {
        const std::string p = kvtest::fixtureDir() + "/mp4box/" + f;
        if (!kvtest::readFile(p).empty()) files.push_back(p);
    }
    for (const char* f : {"testRoom1_1920Mono.mp4", "testRoom1_1080Stereo.mp4", "sphericalv2.mp4"}) {
        const std::string p = kvtest::mediaFile(f);
        if (!p.empty()) files.push_back(p);
    }
    if (files.empty()) KV_SKIP_NO_MEDIA("(none of the MP4 files)");
    for (const std::string& p : files) {
        SCOPED_TRACE(p);
        QFile in(QString::fromStdString(p));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        std::unique_ptr<Mpeg4Container> tree(Mpeg4Container::load(&in));
        ASSERT_NE(tree, nullptr);
        kvtest::TempDir tmp;
        QFile out(QString::fromStdString(tmp.file("copy.mp4")));
        ASSERT_TRUE(out.open(QIODevice::ReadWrite | QIODevice::Truncate));
        ASSERT_TRUE(tree->save(&in, &out));
        out.close();
        EXPECT_TRUE(kvtest::readFile(tmp.file("copy.mp4")) == kvtest::readFile(p));
    }
}

TEST(SphericalMetadata, BadInputGivesFailureAndEmptyOutput) {
    Quiet quiet;
    kvtest::TempDir tmp;
    const std::string out = tmp.file("out.mp4");
    const std::string text = tmp.file("notes.mp4");
    ASSERT_TRUE(kvtest::writeFile(text, "These are notes, not a video.\n"));
    const std::string truncated = tmp.file("truncated.mp4");
    const std::string fixture = kvtest::readFile(kvtest::fixtureDir() + "/mp4box/fast.mp4");
    ASSERT_TRUE(kvtest::writeFile(truncated, fixture.empty() ? std::string("\0\0\0\x20" "ftyp", 8)
                                                              : fixture.substr(0, fixture.size() / 2)));
    for (const std::string& input : {text, truncated, tmp.file("missing.mp4"), tmp.path()}) {
        SCOPED_TRACE(input);
        // A stale output from before must not survive as a seeming success.
        ASSERT_TRUE(kvtest::writeFile(out, "stale output of an earlier run"));
        EXPECT_EQ(injectSphericalMetadata(input.c_str(), out.c_str(), ""), -1);
        EXPECT_TRUE(kvtest::readFile(out).empty());
    }
    EXPECT_EQ(injectSphericalMetadata(nullptr, out.c_str(), ""), -1);
}

TEST(SphericalMetadata, SameFileForInputAndOutputIsRefused) {
    Quiet quiet;
    KV_REQUIRE_FIXTURE(fast, "mp4box/fast.mp4");
    kvtest::TempDir tmp;
    const std::string copy = tmp.file("video.mp4");
    const std::string bytes = kvtest::readFile(fast);
    ASSERT_TRUE(kvtest::writeFile(copy, bytes));
    ASSERT_EQ(::link(copy.c_str(), tmp.file("hardlink.mp4").c_str()), 0);
    EXPECT_EQ(injectSphericalMetadata(copy.c_str(), copy.c_str(), ""), -1);
    EXPECT_EQ(injectSphericalMetadata(copy.c_str(), tmp.file("hardlink.mp4").c_str(), ""), -1);
    EXPECT_TRUE(kvtest::readFile(copy) == bytes);
}

TEST(SphericalMetadata, WriteFailureGivesFailureAndEmptyOutput) {
    Quiet quiet;
    KV_REQUIRE_FIXTURE(fast, "mp4box/fast.mp4");
    const int64_t size = int64_t(kvtest::readFile(fast).size()) + 454;
    kvtest::TempDir tmp;
    const std::string out = tmp.file("out.mp4");

    // The output may grow only to a limit, as on a nearly full disk: inside
    // the first header, inside moov, inside the media data, one byte short.
    for (int64_t limit : {int64_t(0), int64_t(3), int64_t(100), size / 2, size - 1}) {
        SCOPED_TRACE(limit);
        ASSERT_TRUE(kvtest::writeFile(out, ""));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl;
            rl.rlim_cur = rl.rlim_max = rlim_t(limit);
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(3);
            const int r = injectSphericalMetadata(fast.c_str(), out.c_str(), "");
            ::_exit(r == -1 ? 0 : r == 0 ? 1 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1 means the failed write was reported as success";
        EXPECT_TRUE(kvtest::readFile(out).empty());
    }

    // A device that takes nothing.
    if (::access("/dev/full", W_OK) == 0)
        EXPECT_EQ(injectSphericalMetadata(fast.c_str(), "/dev/full", ""), -1);

    // And with room enough the same call succeeds.
    EXPECT_EQ(injectSphericalMetadata(fast.c_str(), out.c_str(), ""), 0);
    EXPECT_EQ(int64_t(kvtest::readFile(out).size()), size);
}
