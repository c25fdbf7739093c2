// The MP4 box tree on hand-made files held in memory: malformed input is
// refused, boxes come back byte for byte, chunk offsets follow the media
// data, and every failed read or write is reported.
#include "mediainfo/Mp4Box.h"
#include "mediainfo/SphericalMetadata.h"
#include "tests/mediainfo/mp4_walk.h"
#include "tests/common/test_support.h"

#include <QBuffer>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Big-endian bytes, as MP4 stores its integers: the shifts 24, 16, 8 and 0 put the highest byte
// first, so 16 becomes 00 00 00 10.
std::string be32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = char(v >> (24 - 8 * i));
    return s;
}
std::string be64(uint64_t v) { return be32(uint32_t(v >> 32)) + be32(uint32_t(v)); }
std::string be16(uint16_t v) { return std::string{char(v >> 8), char(v)}; }
// The size field counts the 8 header bytes as well, so an empty body gives size 8. The name must
// be exactly four characters, or the header is no longer 8 bytes long.
std::string box(const std::string& name, const std::string& body) { return be32(uint32_t(8 + body.size())) + name + body; }
// The long header form: a 32-bit size of 1 says that the real size follows the name as 64 bits.
// That size counts all 16 header bytes.
std::string box64(const std::string& name, const std::string& body) {
    return be32(1) + name + be64(16 + body.size()) + body;
}
// A 32-bit chunk offset table: a zero version and flags word, the entry count, then the entries.
// Two offsets give 8 + 8 + 8 = 24 bytes, so the size depends on the number of offsets and not on
// their values.
std::string stco(const std::vector<uint32_t>& offs) {
    std::string b = be32(0) + be32(uint32_t(offs.size()));
    for (uint32_t o : offs) b += be32(o);
    return box("stco", b);
}
std::string co64(const std::vector<uint64_t>& offs) {
    std::string b = be32(0) + be32(uint32_t(offs.size()));
    for (uint64_t o : offs) b += be64(o);
    return box("co64", b);
}
// The handler type sits 8 bytes into the body, after two zero words; "vide" and "soun" are what
// set video and sound tracks apart.
std::string hdlr(const std::string& type) { return box("hdlr", be32(0) + be32(0) + type + std::string(12, '\0') + "name"); }
// A track: handler, an opaque sample entry and the given offset table.
std::string trak(const std::string& handler, const std::string& offsets, const std::string& extra = "") {
    const std::string stsd = box("stsd", be32(0) + be32(1) + box("avc1", std::string(20, 'v')));
    const std::string stbl = box("stbl", stsd + box("stsz", std::string(12, '\0')) + offsets);
    const std::string mdia = box("mdia", box("mdhd", std::string(24, 'm')) + hdlr(handler) + box("minf", stbl));
    return box("trak", box("tkhd", std::string(84, 't')) + mdia + extra);
}
std::string ftyp() { return box("ftyp", "isom" + be32(512) + "isomavc1"); }

// Reads from a byte string; reads fail once the budget is spent.
class Source : public QBuffer {
public:
    // The bytes are copied into data_, and setBuffer keeps a pointer to that member, so it must be
    // set before open.
    explicit Source(const std::string& bytes) : data_(bytes.data(), int(bytes.size())) {
        setBuffer(&data_);
        open(QIODevice::ReadOnly);
    }
    // A negative value turns the limit off. It can be set after loading, so that only the reads of
    // a later save are limited.
    int64_t readBudget = -1;  // unlimited

protected:
    qint64 readData(char* d, qint64 n) override {
        // The budget is charged with the bytes asked for, not with those delivered. A request
        // larger than the rest fails whole and sets the budget to 0, so later non-empty reads fail
        // as well.
        if (readBudget >= 0) {
            if (readBudget < n) {
                readBudget = 0;
                return -1;
            }
            readBudget -= n;
        }
        return QBuffer::readData(d, n);
    }

private:
    QByteArray data_;
};

// Takes writes until the budget is spent, then fails like a full disk.
class Sink : public QBuffer {
public:
    explicit Sink(int64_t budget = -1) : budget_(budget) {
        setBuffer(&data_);
        open(QIODevice::ReadWrite);
    }
    std::string bytes() const { return std::string(data_.constData(), size_t(data_.size())); }

protected:
    qint64 writeData(const char* d, qint64 n) override {
        // A write that crosses the limit is taken in part, and the next one fails. With a budget
        // of 10, writes of 8, 4 and 4 bytes return 8, 2 and -1, so the saving code meets a short
        // write as well as an outright error.
        if (budget_ >= 0) {
            if (n > budget_) {
                qint64 part = budget_;
                budget_ = 0;
                if (part > 0) QBuffer::writeData(d, part);
                return part > 0 ? part : -1;
            }
            budget_ -= n;
        }
        return QBuffer::writeData(d, n);
    }

private:
    QByteArray data_;
    int64_t budget_;
};

// Collects what the box code writes on its error stream.
class ErrorCapture {
public:
    // The error stream is shared by all boxes, so captures must not be nested: the destructor goes
    // back to stderr, not to the stream that was set before.
    ErrorCapture() : f_(std::tmpfile()) { Box::setErrorStream(f_); }
    ~ErrorCapture() {
        // The stream is switched back before the file is closed, so that the box code does not
        // keep a closed FILE.
        Box::setErrorStream(stderr);
        if (f_) std::fclose(f_);
    }
    // Gives everything written since construction, so a second call repeats the earlier messages.
    // Reading up to the end of the file also matters: C lets a stream go from reading to writing
    // without a reposition only once a read has hit the end.
    std::string text() {
        std::fflush(f_);
        std::rewind(f_);
        std::string s;
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f_)) > 0) s.append(buf, n);
        return s;
    }

private:
    FILE* f_;
};

// Turns the trace output off for the enclosing scope and sends it to stdout again afterwards.
struct Quiet {
    Quiet() { Box::setTraceStream(nullptr); }
    ~Quiet() { Box::setTraceStream(stdout); }
};

// Takes ownership of the tree; a null pointer means the load was refused. The source is still
// needed after this, because a save reads from it again.
std::unique_ptr<Mpeg4Container> load(Source& src) { return std::unique_ptr<Mpeg4Container>(Mpeg4Container::load(&src)); }

// Saves tree with input src and answers the bytes (empty on failure).
std::string save(Mpeg4Container* tree, Source& src, bool* ok = nullptr) {
    Sink out;
    bool r = tree->save(&src, &out);
    if (ok) *ok = r;
    return r ? out.bytes() : std::string();
}

// Loads the bytes, adds the spherical box to every video track and saves:
// the bytes written ("" when any step fails) and whether the save worked.
std::string injectAndSave(const std::string& in, bool* ok) {
    *ok = false;
    Source src(in);
    auto tree = load(src);
    // A failed load or injection is recorded as a test failure here. Otherwise a caller that
    // expects ok to be false would take it for the refused save it is looking for.
    if (!tree) {
        ADD_FAILURE() << "input did not load";
        return std::string();
    }
    if (addSphericalToVideoTracks(tree.get(), &src, generateSphericalXml()) != 0) {
        ADD_FAILURE() << "spherical boxes not added";
        return std::string();
    }
    return save(tree.get(), src, ok);
}

// Finds the first direct child of that name, without descending. The cast is unchecked, so the
// name must belong to a box that loads as a Container, and c must not be null, which matters when
// calls are chained.
Container* child(Container* c, const char* name) {
    for (Box* b : c->children)
        if (std::string(b->name) == name) return static_cast<Container*>(b);
    return nullptr;
}

}  // namespace

TEST(Mp4BoxLoad, RefusesMalformedFiles) {
    Quiet quiet;
    const std::string mdat = box("mdat", "media");
    const std::string goodMoov = box("moov", trak("vide", stco({40})));
    std::string deep = box("free", "x");
    // Forty moov boxes around one leaf. The sizes all agree, so only the depth gives a reason to
    // refuse it.
    for (int i = 0; i < 40; ++i) deep = box("moov", deep);
    // Claims 1000 channels but ends right after the count: the map would need 4000 bytes and has
    // none.
    std::string tooManyChannels =
        box("SA3D", std::string(1, '\0') + std::string(1, '\0') + be32(1) + std::string(2, '\0') + be32(1000));
    // The SA3D box must be reached as a child of a sound entry: 8 + 2 + 18 = 28 bytes of version 0
    // fields come first, and the child starts after them.
    const std::string sa3dTrack =
        box("moov", box("trak", box("mdia", box("minf", box("stbl", box("stsd", be32(0) + be32(1) +
            box("mp4a", std::string(8, '\0') + be16(0) + std::string(18, '\0') + tooManyChannels)))))));

    // The message is only a part of the expected error text, looked up with find.
    struct Case {
        const char* label;
        std::string bytes;
        const char* message;
    };
    // In the plain text the letters "This" are read as a size of 0x54686973, about 1.4 billion
    // bytes. The five-byte case passes its length because the string would otherwise end at its
    // first zero byte. The count 0xffffffff times 8 bytes per entry does not fit in 32 bits, so
    // the table check has to calculate in a wider type.
    const std::vector<Case> cases = {
        {"empty file", "", "failed to load .mp4 file"},
        {"plain text", "This is not an MP4 file at all, just some words.\n", "exceeds bounds"},
        {"five bytes", std::string("\0\0\0\x10m", 5), "header exceeds bounds"},
        {"size zero", ftyp() + be32(0) + "mdat" + "rest", "Error, invalid size 0 in mdat"},
        {"size below header", ftyp() + be32(4) + "free" + goodMoov + mdat, "Error, invalid size 4 in free"},
        {"64-bit size below 16", ftyp() + be32(1) + "mdat" + be64(12) + goodMoov, "Error, invalid size 12 in mdat"},
        {"64-bit size beyond any file", ftyp() + be32(1) + "mdat" + be64(~0ull) + goodMoov, "Leaf box size exceeds bounds"},
        {"leaf past end of file", ftyp() + goodMoov + be32(1000) + "mdat" + "short", "Leaf box size exceeds bounds"},
        {"child past its parent", ftyp() + box("moov", be32(500) + "mvhd" + std::string(20, 'x')) + mdat,
         "Leaf box size exceeds bounds"},
        {"container past end", ftyp() + mdat + be32(4000) + "moov" + trak("vide", stco({8})),
         "Container box size exceeds bounds"},
        {"empty container", ftyp() + box("moov", "") + mdat, "failed to load box"},
        {"offset table longer than its box", ftyp() + box("moov", trak("vide", box("stco", be32(0) + be32(1000) + be32(7)))) + mdat,
         "chunk offset table exceeds box"},
        {"offset table count near 2^32", ftyp() + box("moov", trak("vide", box("co64", be32(0) + be32(0xffffffffu)))) + mdat,
         "chunk offset table exceeds box"},
        {"hostile nesting", ftyp() + deep + mdat, "nested too deeply"},
        {"no moov", ftyp() + mdat, "does not contain moov box"},
        {"no mdat", ftyp() + goodMoov, "does not contain mdat box"},
        {"sound entry too short for its version", ftyp() + box("moov", box("mp4a", "abcdef")) + mdat,
         "Container box size exceeds bounds"},
        {"sound entry header longer than the box", ftyp() + box("moov", box("mp4a", std::string(8, '\0') + be16(1) + std::string(6, '\0'))) + mdat,
         "Container box size exceeds bounds"},
        {"spatial audio channels past the box", ftyp() + sa3dTrack + mdat, "SA3D box size exceeds bounds"},
        {"trailing bytes after the last box", ftyp() + goodMoov + mdat + "abc", "header exceeds bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new capture for each case, so a message left by an earlier case cannot satisfy this
        // one.
        ErrorCapture err;
        Source src(c.bytes);
        EXPECT_EQ(load(src), nullptr);
        EXPECT_NE(err.text().find(c.message), std::string::npos) << err.text();
    }
}

TEST(Mp4BoxLoad, SampleEntriesAndSixtyFourBitHeaders) {
    Quiet quiet;
    ErrorCapture err;
    // Sound entries of versions 0, 1 and 2 hold children after 28, 44 and 64
    // bytes; "mp4a" of size 12 inside "wave" is a leaf; version 3 is not
    // understood, so its children start right after the header.
    auto entry = [](const std::string& name, uint16_t version, size_t inner, const std::string& kids) {
        std::string head = std::string(8, '\0') + be16(version);
        head += std::string(inner - head.size(), 's');
        return box(name, head + kids);
    };
    const std::string wave = box("wave", box("frma", "mp4a") + be32(12) + "mp4a" + be32(0) + box("esds", "e"));
    // The same bytes are read in two ways. As a sound entry, bytes 8 and 9 of the body hold
    // version 3; as a child list, the body is one box "abcd" of size 16 whose contents begin with
    // those two bytes.
    const std::string v3 = box("twos", be32(16) + "abcd" + be16(3) + std::string(6, '\0'));
    const std::string stsd = box("stsd", be32(0) + be32(4) + entry("mp4a", 0, 28, box("esds", "0")) +
                                             entry("sowt", 1, 44, wave) + entry("lpcm", 2, 64, box("chan", "2")) + v3);
    const std::string moov = box("moov", box("trak", box("mdia", hdlr("soun") + box("minf", box("stbl", stsd)))) +
                                             box64("free", "wide header"));
    const std::string file = ftyp() + moov + box64("mdat", "media data");

    Source src(file);
    auto tree = load(src);
    ASSERT_NE(tree, nullptr) << err.text();
    // An unknown version is reported but does not make the load fail.
    EXPECT_NE(err.text().find("Unsupported sample description version:3"), std::string::npos);
    Container* stsdBox = child(child(child(child(child(static_cast<Container*>(tree->moovBox), "trak"), "mdia"), "minf"), "stbl"), "stsd");
    ASSERT_NE(stsdBox, nullptr);
    ASSERT_EQ(stsdBox->children.size(), 4u);
    // The version and flags word and the entry count, 4 bytes each, come before the sample
    // entries.
    EXPECT_EQ(stsdBox->innerHeaderSize, 8);
    const int64_t inner[4] = {28, 44, 64, 0};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(stsdBox->children[i]->type(), Box::kContainer);
        auto* e = static_cast<Container*>(stsdBox->children[i]);
        EXPECT_EQ(e->innerHeaderSize, inner[i]) << e->name;
        ASSERT_EQ(e->children.size(), 1u);
        // Positions count from the start of the box, so the first child of the version 1 entry
        // lies 8 + 44 = 52 bytes after its parent.
        EXPECT_EQ(e->children[0]->position, e->position + 8 + inner[i]);
    }
    auto* waveBox = static_cast<Container*>(static_cast<Container*>(stsdBox->children[1])->children[0]);
    ASSERT_STREQ(waveBox->name, "wave");
    ASSERT_EQ(waveBox->children.size(), 3u);
    EXPECT_STREQ(waveBox->children[1]->name, "mp4a");
    EXPECT_EQ(waveBox->children[1]->type(), Box::kLeaf);
    EXPECT_EQ(tree->firstMdatBox->headerSize, 16);

    // Written back unchanged, the 16-byte headers included.
    EXPECT_EQ(save(tree.get(), src), file);
}

TEST(Mp4BoxLoad, SpatialAudioBoxIsReadAndCopiedWhole) {
    Quiet quiet;
    // The body is 1 + 1 + 4 + 1 + 1 + 4 bytes of fields and four map entries of 4 bytes: 28 bytes,
    // or 36 with the header.
    const std::string sa3d = box("SA3D", std::string(1, '\0') + std::string(1, '\0') + be32(1) + std::string(1, '\0') +
                                             std::string(1, '\0') + be32(4) + be32(0) + be32(1) + be32(2) + be32(3));
    const std::string mp4a = box("mp4a", std::string(8, '\0') + be16(0) + std::string(18, 'a') + box("esds", "x") + sa3d);
    // Here stsd lies directly in trak; its entries must still be read as containers without the
    // usual boxes in between.
    const std::string file = ftyp() + box("moov", box("trak", box("stsd", be32(0) + be32(1) + mp4a))) + box("mdat", "m");
    Source src(file);
    auto tree = load(src);
    ASSERT_NE(tree, nullptr);
    auto* entry = static_cast<Container*>(child(child(static_cast<Container*>(tree->moovBox), "trak"), "stsd")->children[0]);
    ASSERT_EQ(entry->children.size(), 2u);
    // The cast shows that the loader built the special type and not a plain leaf.
    auto* s = dynamic_cast<SA3DBox*>(entry->children[1]);
    ASSERT_NE(s, nullptr);
    // This box reports no separate header, while its total size still covers all 36 bytes.
    EXPECT_EQ(s->headerSize, 0);
    EXPECT_EQ(s->totalSize(), int64_t(sa3d.size()));
    EXPECT_EQ(s->numChannels, 4u);
    EXPECT_EQ(s->channelMap, (std::vector<uint32_t>{0, 1, 2, 3}));
    // A full-sphere order n has (n + 1) squared channels, so order 1 goes with 4.
    EXPECT_EQ(s->ambisonicDescription(), "SN3D, ACN, periphonic, Order 1, 4, Channel(s), Channel Map: 0, 1, 2, 3");
    EXPECT_EQ(save(tree.get(), src), file);

    // A box made for writing puts the same bytes out.
    std::unique_ptr<SA3DBox> made(SA3DBox::create(4));
    Sink out;
    ASSERT_TRUE(made->saveFields(&out));
    EXPECT_EQ(out.bytes(), sa3d);
}

TEST(Mp4BoxSave, ChunkOffsetsFollowTheMediaData) {
    Quiet quiet;
    // Two video tracks (32- and 64-bit tables) and a sound track.
    auto build = [](bool moovFirst, const std::string& mdatHead) {
        const std::string f = ftyp() + box("free", "");
        // The offsets depend on the size of moov, which holds the offsets. A stub with as many
        // zero entries has the same size, so it can be measured first.
        const std::string moovStub = box("moov", trak("vide", stco({0, 0})) + trak("vide", co64({0})) + trak("soun", stco({0})));
        // The position of the first media byte, past the mdat header. With moov last and the short
        // header this is 24 + 8 + 8 = 40.
        const size_t mdatStart = f.size() + (moovFirst ? moovStub.size() : 0) + mdatHead.size();
        const std::string moov = box("moov", trak("vide", stco({uint32_t(mdatStart), uint32_t(mdatStart + 5)})) +
                                                 trak("vide", co64({mdatStart + 10})) + trak("soun", stco({uint32_t(mdatStart + 15)})));
        // Four chunks of five bytes, each with its own letter, so an offset that lands on the
        // wrong chunk shows up when the bytes are compared.
        const std::string mdat = mdatHead + "AAAAABBBBBCCCCCDDDDD";
        return moovFirst ? f + moov + mdat : f + mdat + moov;
    };
    // The sizes are written by hand: 8 + 20 = 28 with the short header and 16 + 20 = 36 with the
    // long one.
    const std::string mdat32 = be32(28) + "mdat";
    const std::string mdat64 = be32(1) + "mdat" + be64(36);
    struct Case {
        const char* label;
        bool moovFirst;
        std::string mdatHead;
    };
    for (const Case& c : {Case{"moov first", true, mdat32}, Case{"moov last", false, mdat32},
                          Case{"moov first, 64-bit mdat", true, mdat64}}) {
        SCOPED_TRACE(c.label);
        const std::string in = build(c.moovFirst, c.mdatHead);
        bool ok = false;
        const std::string out = injectAndSave(in, &ok);
        ASSERT_TRUE(ok);
        // The added box takes 454 bytes and goes into the two video tracks only, so the file grows
        // by 908.
        ASSERT_EQ(out.size(), in.size() + 2 * 454);

        const mp4walk::File a = mp4walk::parse(in), b = mp4walk::parse(out);
        ASSERT_TRUE(a.ok && b.ok);
        ASSERT_EQ(b.tracks.size(), 3u);
        // Media data moves only when the growing moov lies in front of it; with moov last the
        // offsets must stay as they were.
        const uint64_t shift = c.moovFirst ? 2 * 454 : 0;
        for (size_t t = 0; t < 3; ++t) {
            SCOPED_TRACE(t);
            EXPECT_EQ(b.tracks[t].uuidCount, t < 2 ? 1 : 0);
            // The table keeps its width: a 32-bit table is not turned into a 64-bit one.
            EXPECT_EQ(b.tracks[t].offsetBox, a.tracks[t].offsetBox);
            ASSERT_EQ(b.tracks[t].chunkOffsets.size(), a.tracks[t].chunkOffsets.size());
            for (size_t i = 0; i < a.tracks[t].chunkOffsets.size(); ++i) {
                const uint64_t o = b.tracks[t].chunkOffsets[i];
                EXPECT_EQ(o, a.tracks[t].chunkOffsets[i] + shift);
                // Each offset still points at the same media bytes.
                EXPECT_EQ(out.substr(o, 5), in.substr(a.tracks[t].chunkOffsets[i], 5));
            }
        }
    }
}

TEST(Mp4BoxSave, OffsetsThatNoLongerFitAreRefused) {
    Quiet quiet;
    ErrorCapture err;
    const std::string mdat = box("mdat", "data");
    bool ok = true;
    // A 32-bit offset near 2^32 would wrap when shifted: refused.
    injectAndSave(ftyp() + box("moov", trak("vide", stco({0xffffff00u}))) + mdat, &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(err.text().find("shifted chunk offset out of range"), std::string::npos);

    // The same offset in a 64-bit table moves past 2^32.
    const std::string out = injectAndSave(ftyp() + box("moov", trak("vide", co64({0xffffff00u}))) + mdat, &ok);
    ASSERT_TRUE(ok);
    const auto f = mp4walk::parse(out);
    ASSERT_EQ(f.tracks.size(), 1u);
    EXPECT_EQ(f.tracks[0].chunkOffsets, (std::vector<uint64_t>{0xffffff00ull + 454}));

    // Two media data boxes on both sides of a growing moov would need two
    // different shifts: refused rather than written wrong.
    injectAndSave(ftyp() + mdat + box("moov", trak("vide", stco({8}))) + mdat, &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(err.text().find("media data boxes move by different amounts"), std::string::npos);
}

TEST(Mp4BoxTree, AddRemoveAndDuplicateNames) {
    Quiet quiet;
    ErrorCapture err;
    const std::string plain = ftyp() + box("moov", trak("vide", stco({99}))) + box("free", "keep me") + box("mdat", "m");
    Source src(plain);
    auto tree = load(src);
    ASSERT_NE(tree, nullptr);
    auto* trakBox = child(static_cast<Container*>(tree->moovBox), "trak");
    ASSERT_NE(trakBox, nullptr);

    // A second box of a taken name is refused and the children stay as they were.
    std::unique_ptr<Box> first(makeSphericalUuidBox("first"));
    // On success the tree owns the box, hence release.
    ASSERT_TRUE(trakBox->add(first.release()));
    const size_t count = trakBox->children.size();
    std::unique_ptr<Box> second(makeSphericalUuidBox("second"));
    // Only get here: a refused box stays with the caller, and the unique_ptr deletes it.
    EXPECT_FALSE(trakBox->add(second.get()));
    EXPECT_EQ(trakBox->children.size(), count);
    EXPECT_NE(err.text().find("Error, cannot merge leafs."), std::string::npos);

    // Removing the added box gives the input back byte for byte.
    tree->remove("uuid");
    EXPECT_EQ(trakBox->children.size(), count - 1);
    EXPECT_EQ(save(tree.get(), src), plain);

    // Removing a top-level box drops it from the output too.
    tree->remove("free");
    // The tree keeps its own pointer to the top-level free box, which has to be cleared when that
    // box goes.
    EXPECT_EQ(tree->freeBox, nullptr);
    // The free box took 8 + 7 = 15 bytes in front of the media data, so the offset drops from 99
    // to 84.
    EXPECT_EQ(save(tree.get(), src), ftyp() + box("moov", trak("vide", stco({99 - 15}))) + box("mdat", "m"));
    EXPECT_FALSE(tree->merge(tree.get()));
}

TEST(Mp4BoxSave, EveryFailedWriteOrReadIsReported) {
    Quiet quiet;
    const std::string xml = generateSphericalXml();
    // Both table widths, a 16-byte header and a longer media box are combined, so that the write
    // limit falls inside each of these in turn.
    const std::string in = ftyp() + box("moov", trak("vide", stco({1, 2, 3})) + trak("soun", co64({4}))) +
                           box64("free", "pad") + box("mdat", std::string(300, 'd'));
    Source src(in);
    auto tree = load(src);
    ASSERT_NE(tree, nullptr);
    addSphericalToVideoTracks(tree.get(), &src, xml);
    Sink full;
    ASSERT_TRUE(tree->save(&src, &full));
    // The length of one complete save sets the range of write budgets below.
    const int64_t total = int64_t(full.bytes().size());
    ASSERT_EQ(total, int64_t(in.size()) + 454);

    // The loop stops one byte short of the full length, as a budget equal to it would be enough.
    // The same tree and source serve each round, so a failed save must leave both usable for the
    // next.
    for (int64_t n = 0; n < total; ++n) {
        Sink out(n);
        ASSERT_FALSE(tree->save(&src, &out)) << "write budget " << n;
    }
    // Reads during the save: the input delivers too little at every point.
    int64_t reads = 0;
    {
        // A budget too large to run out serves as a meter: what is missing from it after a good
        // save is the number of bytes requested.
        src.readBudget = 1 << 30;
        Sink out;
        ASSERT_TRUE(tree->save(&src, &out));
        reads = (1 << 30) - src.readBudget;
    }
    ASSERT_GT(reads, 0);
    // With fewer bytes than a full save requests, some read has to fail, and the save must report
    // it even though the sink takes everything.
    for (int64_t n = 0; n < reads; ++n) {
        src.readBudget = n;
        Sink out;
        ASSERT_FALSE(tree->save(&src, &out)) << "read budget " << n;
    }
}
