// Spherical Video V1 metadata: an RDF/XML "uuid" box added to every video
// track of an MP4 so that other players show it as a 360-degree video.
#pragma once

#include <cstdint>
#include <string>

class Box;
class Mpeg4Container;
class QIODevice;

namespace spherical {
extern const uint8_t kUuid[16];
extern const char kRdfNamespace[];       // the RDF namespace attribute on its own
extern const char kSphericalNamespace[]; // "{...}" form that qualifies element names
extern const char kXmlHead[];
extern const char kXmlContents[];
extern const char kXmlFoot[];
extern const char kCropTemplate[];
extern const char kStereoLeftRight[];
extern const char kStereoTopBottom[];
extern const char* const kTags[16];
extern const char* const kMpeg4Extensions[2];
}  // namespace spherical

// Default spatial-audio description.
struct AmbisonicParams {
    int32_t order = 1;
    std::string type = "periphonic";
    std::string channelOrdering = "ACN";
    std::string normalization = "SN3D";
    uint32_t channelMap[4] = {0, 1, 2, 3};
};
extern const AmbisonicParams kDefaultAmbisonicParams;

// Reads the MP4 at inputPath, adds the spherical box to each video track and
// writes the result to outputPath (created or truncated). 0 on success; -1
// when the input is not a loadable MP4 or anything fails on the way, and the
// output is then left empty. Paths are in the local 8-bit encoding. The
// message argument is unused.
int injectSphericalMetadata(const char* inputPath, const char* outputPath, const char* message);

// The RDF/XML of a spherical, stitched, equirectangular video.
std::string generateSphericalXml();

// A new leaf "uuid" box (8-byte header) holding the UUID and the XML.
Box* makeSphericalUuidBox(const std::string& xml);

// Adds a spherical box to every track whose handler is "vide"; a track that
// already has a "uuid" child keeps it. 0, or -1 when the input cannot be read.
int addSphericalToVideoTracks(Mpeg4Container* file, QIODevice* in, const std::string& xml);
