// Any MP4 handed to the export's metadata step goes through the box tree:
// loading must never crash, an unchanged tree must save back byte for byte,
// and a file with spherical boxes added must load again.
#include "mediainfo/Mp4Box.h"
#include "mediainfo/SphericalMetadata.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Box::setTraceStream(nullptr);
    Box::setErrorStream(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    std::unique_ptr<Mpeg4Container> tree(Mpeg4Container::load(&in));
    if (!tree) return 0;

    QByteArray copy;
    QBuffer out(&copy);
    out.open(QIODevice::ReadWrite);
    if (!tree->save(&in, &out) || copy != bytes) std::abort();

    if (addSphericalToVideoTracks(tree.get(), &in, generateSphericalXml()) != 0) std::abort();
    QByteArray injected;
    QBuffer out2(&injected);
    out2.open(QIODevice::ReadWrite);
    if (tree->save(&in, &out2)) {
        QBuffer again(&injected);
        again.open(QIODevice::ReadOnly);
        std::unique_ptr<Mpeg4Container> reloaded(Mpeg4Container::load(&again));
        if (!reloaded) std::abort();
    }
    return 0;
}
