/*
 * Holds the caller's paths, sizes, mode and delegate, and passes them to a TorvaneEngine, which
 * does the stitching. InitGLES2 copies the fields as they stand at that moment, so they must be
 * set before it. Stitch and StitchImage do nothing until it has created the engine.
 */
#include "Torvane.h"

#include "base/Logger.h"
#include "torvane/TorvaneEngine.h"
#include "torvane/TorvaneModes.h"

int nTorvane = 0;

int fnTorvane()
{
    return 42;
}

Torvane::Torvane()
    : input_path(nullptr), output_path(nullptr), calibration(nullptr), reserved(0), engine(nullptr), delegate(nullptr)
{
}

Torvane::~Torvane()
{
    if (!engine) {
        return;
    }
    delete engine;
    delete delegate;
    engine = nullptr;
    delegate = nullptr;
}

Torvane& Torvane::operator=(const Torvane& other) = default;

void Torvane::SetDelegate(VideoStitchDelegate* d)
{
    delegate = d;
}

void Torvane::InitGLES2()
{
    engine = new TorvaneEngine();
    engine->input_path = input_path;
    engine->output_path = output_path;
    engine->view_width = view_width;
    engine->view_height = view_height;
    engine->pano_width = pano_width;
    engine->pano_height = pano_height;
    // The engine knows lens forms only: mode 1 becomes LENS_MODEL_EQUIRECT, an unknown number
    // LENS_MODEL_KIND_COUNT.
    engine->mode = torvane::lensOfMode(mode);
    engine->calibration = calibration;
    engine->bitrate = bitrate;
    engine->title = title;
    engine->video_delegate_ = delegate;
    engine->setUp();
}

void Torvane::Stitch()
{
    Logger::debugf("((Torvane*)torvane)->Stitch();");
    if (engine) {
        engine->stitch();
    }
}

void Torvane::StitchImage()
{
    Logger::debugf("((Torvane*)torvane)->StitchImage();");
    if (engine) {
        engine->stitchImage();
    }
}
