/*
 * Marks an MP4 as spherical by writing a copy whose video tracks carry one more box. A fixed XML
 * text is put behind a 16-byte UUID in a box, and that box is hung under the tracks whose handler
 * is "vide". injectSphericalMetadata drives this: it loads the box tree, lets
 * addSphericalToVideoTracks change the tree in memory, and saves it to the output. The input stays
 * open until the save is over, because box contents that are not held in memory are read from it.
 * Once the output has been opened, a failure goes through discard(), which empties it.
 */
#include "mediainfo/SphericalMetadata.h"

#include "mediainfo/Mp4Box.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace spherical {
// These definitions need the header above them: a const at namespace scope is private to its file
// unless an extern declaration comes first.
const uint8_t kUuid[16] = {0xff, 0xcc, 0x82, 0x63, 0xf8, 0x55, 0x4a, 0x93,
                           0x88, 0x14, 0x58, 0x7a, 0x02, 0x52, 0x1f, 0xdd};
const char kRdfNamespace[] = "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"";
const char kSphericalNamespace[] = "{http://ns.google.com/videos/1.0/spherical/}";
// Opens the rdf:SphericalVideo element that kXmlFoot closes, so the text is well formed only when
// joined as head, contents, foot.
const char kXmlHead[] =
    "<?xml version=\"1.0\"?><rdf:SphericalVideo\n"
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
    "xmlns:GSpherical=\"http://ns.google.com/videos/1.0/spherical/\">";
const char kXmlContents[] =
    "<GSpherical:Spherical>true</GSpherical:Spherical>"
    "<GSpherical:Stitched>true</GSpherical:Stitched>"
    "<GSpherical:StitchingSoftware>Spherical Metadata Tool</GSpherical:StitchingSoftware>"
    "<GSpherical:ProjectionType>equirectangular</GSpherical:ProjectionType>";
const char kXmlFoot[] = "</rdf:SphericalVideo>";
const char kCropTemplate[] =
    "<GSpherical:CroppedAreaImageWidthPixels>{0}</GSpherical:CroppedAreaImageWidthPixels>"
    "<GSpherical:CroppedAreaImageHeightPixels>{1}</GSpherical:CroppedAreaImageHeightPixels>"
    "<GSpherical:FullPanoWidthPixels>{2}</GSpherical:FullPanoWidthPixels>"
    "<GSpherical:FullPanoHeightPixels>{3}</GSpherical:FullPanoHeightPixels>"
    "<GSpherical:CroppedAreaLeftPixels>{4}</GSpherical:CroppedAreaLeftPixels>"
    "<GSpherical:CroppedAreaTopPixels>{5}</GSpherical:CroppedAreaTopPixels>";
const char kStereoLeftRight[] = "<GSpherical:StereoMode>left-right</GSpherical:StereoMode>";
const char kStereoTopBottom[] = "<GSpherical:StereoMode>top-bottom</GSpherical:StereoMode>";
const char* const kTags[16] = {"Spherical",
                               "Stitched",
                               "StitchingSoftware",
                               "ProjectionType",
                               "SourceCount",
                               "StereoMode",
                               "InitialViewHeadingDegrees",
                               "InitialViewPitchDegrees",
                               "InitialViewRollDegrees",
                               "Timestamp",
                               "CroppedAreaImageWidthPixels",
                               "CroppedAreaImageHeightPixels",
                               "FullPanoWidthPixels",
                               "FullPanoHeightPixels",
                               "CroppedAreaLeftPixels",
                               "CroppedAreaTopPixels"};
const char* const kMpeg4Extensions[2] = {".mp4", ".mov"};
}  // namespace spherical

// Needs no initialiser, because the struct gives each member a default value.
const AmbisonicParams kDefaultAmbisonicParams;

std::string generateSphericalXml() {
    // No stereo mode and no crop: a plain mono equirectangular video.
    const std::string stereoAndCrop;
    // The first operand has to be a std::string, since + cannot join two char arrays.
    return std::string(spherical::kXmlHead) + spherical::kXmlContents + stereoAndCrop + spherical::kXmlFoot;
}

// The caller owns the returned box.
Box* makeSphericalUuidBox(const std::string& xml) {
    std::vector<uint8_t> bytes(spherical::kUuid, spherical::kUuid + sizeof spherical::kUuid);
    // Copies the characters without a terminating zero, so the contents are exactly 16 +
    // xml.size() bytes long.
    bytes.insert(bytes.end(), xml.begin(), xml.end());
    Box* box = new Box();
    std::memcpy(box->name, mp4names::kUuid, 4);
    box->headerSize = 8;
    box->setContents(bytes.data(), static_cast<int64_t>(bytes.size()));
    return box;
}

namespace {

// Handler type of an "hdlr" box: four bytes after version, flags and the
// pre-defined word. Empty when the box is too short to have one.
bool handlerType(const Box* hdlr, QIODevice* in, char type[4], bool* present) {
    *present = false;
    // Version and flags (4), the pre-defined word (4) and the type (4) make 12 bytes, with the
    // type at offset 8. A shorter box is not an error: the result is true with *present false, and
    // only a failed read gives false.
    if (hdlr->contentSize < 12) return true;
    // Contents are either held in memory or still in the input at contentStart(), so both sources
    // are handled.
    if (const std::vector<uint8_t>* mem = hdlr->contentBytes()) {
        if (mem->size() < 12) return true;
        std::memcpy(type, mem->data() + 8, 4);
    } else if (!in->seek(hdlr->contentStart() + 8) || !mp4io::readBytes(in, type, 4)) {
        return false;
    }
    *present = true;
    return true;
}

}  // namespace

int addSphericalToVideoTracks(Mpeg4Container* file, QIODevice* in, const std::string& xml) {
    // The type is checked before the cast, as only a container has children to walk.
    if (!file || !in || !file->moovBox || file->moovBox->type() != Box::kContainer) return -1;
    Container* moov = static_cast<Container*>(file->moovBox);
    for (Box* element : moov->children) {
        mp4box_trace("element.name %s", element->name);
        if (std::memcmp(element->name, mp4names::kTrak, 4) != 0 || element->type() != Box::kContainer) continue;
        Container* trak = static_cast<Container*>(element);
        trak->remove(mp4names::kTrak);
        bool added = false;
        // Uses an index because add() below may grow this very list, which would invalidate an
        // iterator.
        for (size_t i = 0; i < trak->children.size() && !added; ++i) {
            Box* mdia = trak->children[i];
            if (std::memcmp(mdia->name, mp4names::kMdia, 4) != 0 || mdia->type() != Box::kContainer) continue;
            mp4box_trace("element.name %s", mdia->name);
            for (Box* hdlr : static_cast<Container*>(mdia)->children) {
                if (std::memcmp(hdlr->name, mp4names::kHdlr, 4) != 0) continue;
                char type[4];
                bool present = false;
                // Earlier tracks may already have their box and resize() has not run, so after -1
                // the tree must not be saved.
                if (!handlerType(hdlr, in, type, &present)) return -1;
                if (!present || std::memcmp(type, mp4names::kVide, 4) != 0) continue;
                std::unique_ptr<Box> uuid(makeSphericalUuidBox(xml));
                // The track takes ownership only when add() accepts the box; a refused one is
                // deleted by the unique_ptr.
                if (trak->add(uuid.get())) uuid.release();
                mp4box_trace("ele_metadata add");
                // Set even when add() refused the box, so a track gets at most one attempt.
                added = true;
                break;
            }
        }
    }
    // Runs once, after the last track, so that the sizes take in all the added boxes.
    file->resize();
    mp4box_trace("mpeg4_file resize \r\n");
    return 0;
}

namespace {

// Compares device and inode, so links and different spellings of one path are recognised. An
// output that does not exist yet cannot be examined and counts as a different file.
bool sameFile(const QString& a, const QString& b) {
    struct stat sa, sb;
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Leaves the output empty so that no one mistakes it for a finished file.
int discard(QFile& out, const QString& outName) {
    // Closed first, as the resize works on the file by name. The -1 lets callers return this
    // call's result directly.
    out.close();
    QFile::resize(outName, 0);
    return -1;
}

}  // namespace

int injectSphericalMetadata(const char* inputPath, const char* outputPath, const char* /*message*/) {
    if (!inputPath || !outputPath) return -1;
    const std::string xml = generateSphericalXml();
    const QString inName = QString::fromLocal8Bit(inputPath);
    const QString outName = QString::fromLocal8Bit(outputPath);

    // Truncating the output would destroy an input that is the same file.
    if (sameFile(inName, outName)) {
        mp4box_error("Error, input and output are the same file.\n");
        return -1;
    }

    QFile out(outName);
    if (!out.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered)) {
        mp4box_error("Error, output file could not be opened.\n");
        return -1;
    }
    QFile in(inName);
    std::unique_ptr<Mpeg4Container> file;
    // A failed open and a failed load both leave file null and share the error path below.
    if (in.open(QIODevice::ReadOnly)) file.reset(Mpeg4Container::load(&in));
    if (!file) {
        mp4box_trace("Error file could not be opened.\n");
        return discard(out, outName);
    }
    if (addSphericalToVideoTracks(file.get(), &in, xml) < 0) return discard(out, outName);

    file->print("");
    mp4box_trace(" save file start \r\n");
    bool ok = file->save(&in, &out);
    mp4box_trace(" save file end \r\n");
    // A write error may show up late, so the flush and the error state count as well as the result
    // of save().
    if (ok) ok = out.flush() && out.error() == QFileDevice::NoError;
    if (!ok) {
        mp4box_error("Error, output file could not be written.\n");
        return discard(out, outName);
    }
    out.close();
    // Closing can fail too, so the error state is read once more before success is reported.
    if (out.error() != QFileDevice::NoError) return discard(out, outName);
    return 0;
}
