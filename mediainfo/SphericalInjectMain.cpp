// SphericalInject <input.mp4> <output.mp4>: the step the player runs on a
// finished video export, as a program of its own, so that scripts can check
// an export the way a user gets it. Exit code 0 when the output was written.
#include "mediainfo/SphericalMetadata.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: SphericalInject <input.mp4> <output.mp4>\n");
        return 2;
    }
    if (injectSphericalMetadata(argv[1], argv[2], "") != 0) {
        std::fprintf(stderr, "SphericalInject: could not add the spherical metadata of %s to %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
