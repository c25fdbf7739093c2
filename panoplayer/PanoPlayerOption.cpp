/*
 * Reads the engine's own settings out of a play request's key/value options and maps option
 * categories to the playback core's numbering. The readers share one lookup that matches key and
 * category together, and each supplies its own fallback when nothing matches. No state is kept
 * between calls.
 */
#include "panoplayer/PanoPlayerOption.h"

#include "panoplayer/DecoderKind.h"

namespace KavoPanoPlayer {

const char* const kOptionHwDecoder = "kavo_hw_decoder";
const char* const kOptionPreserveLastFrame = "kavo_is_preserve_last_frame";
const char* const kOptionBlockFrame = "kavo_block_frame";
const char* const kOptionLogLevel = "log_level";

int coreOptionCategory(int category)
{
    // The two numberings differ, so a category can't be passed on unchanged: FORMAT is 3 in a
    // request but 1 in the core.
    switch (category) {
    case PluginOptionCategory_SCALER:
        return CoreOptionCategory_SWS;
    case PluginOptionCategory_PLAYER:
        return CoreOptionCategory_PLAYER;
    case PluginOptionCategory_FORMAT:
        return CoreOptionCategory_FORMAT;
    // PluginOptionCategory_CODEC takes this branch too, so 0 becomes 2.
    default:
        return CoreOptionCategory_CODEC;
    }
}

namespace {

// The value of the last option with this key and category, or null.
const std::string* lastOption(const std::vector<PluginOption>& options, const char* key, int category)
{
    const std::string* found = nullptr;
    // No early exit, so "true" followed by "false" yields "false". The result points into the
    // vector and is valid only while that stays unchanged.
    for (const PluginOption& o : options) {
        if (o.category == category && o.key == key)
            found = &o.value;
    }
    return found;
}

}  // namespace

std::string optionDecoderKind(const std::vector<PluginOption>& options)
{
    const std::string* v = lastOption(options, kOptionHwDecoder, PluginOptionCategory_CODEC);
    // A present value is returned unchecked, even when empty.
    return v ? *v : std::string(decoderKindWord(kDefaultDecoderKind));
}

bool optionGoesToCore(const PluginOption& option)
{
    return !(option.category == PluginOptionCategory_CODEC && option.key == kOptionHwDecoder);
}

bool optionPreserveLastFrame(const std::vector<PluginOption>& options)
{
    const std::string* v = lastOption(options, kOptionPreserveLastFrame, PluginOptionCategory_PLAYER);
    // "1" or "TRUE" therefore gives false.
    return v ? *v == "true" : true;
}

bool optionBlockFrame(const std::vector<PluginOption>& options, bool previous)
{
    const std::string* v = lastOption(options, kOptionBlockFrame, PluginOptionCategory_PLAYER);
    return v ? *v == "true" : previous;
}

const char* panoPluginStatusName(int status)
{
    // Indexed by status, so the order must match PanoPluginStatus, with ERROR last.
    static const char* const names[] = {
        "PanoPluginStatus_PREPARED", "PanoPluginStatus_PLAYING",       "PanoPluginStatus_PAUSE",
        "PanoPluginStatus_STOP",     "PanoPluginStatus_FINISH",        "PanoPluginStatus_HW_TO_AVCODEC",
        "PanoPluginStatus_ERROR",
    };
    return status >= 0 && status <= PanoPluginStatus_ERROR ? names[status] : "";
}

}  // namespace KavoPanoPlayer
