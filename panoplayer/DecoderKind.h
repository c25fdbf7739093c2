// The video decoder a play request asks for, and its word: the value of the
// "kavo_hw_decoder" option, the text of the decoder-changed event and the
// choice the user keeps. Header only: the dialogs and settings use it too.
#pragma once

#include <optional>
#include <string_view>

namespace KavoPanoPlayer {

enum class DecoderKind {
    Cuda,  // NVIDIA (CUVID)
    Qsv,   // Intel Quick Sync
    Vda,   // Apple; no choice of the user, only the engine knows it
    Soft,  // FFmpeg's software decoder
};

// What a request without a choice, and a new player window, start with.
inline constexpr DecoderKind kDefaultDecoderKind = DecoderKind::Cuda;

inline const char* decoderKindWord(DecoderKind kind) {
    switch (kind) {
    case DecoderKind::Cuda: return "cuda";
    case DecoderKind::Qsv: return "qsv";
    case DecoderKind::Vda: return "vda";
    case DecoderKind::Soft: return "soft";
    }
    return "";
}

// The kind a word names exactly, or nothing.
inline std::optional<DecoderKind> decoderKindOf(std::string_view word) {
    for (DecoderKind kind : {DecoderKind::Cuda, DecoderKind::Qsv, DecoderKind::Vda, DecoderKind::Soft})
        if (word == decoderKindWord(kind)) return kind;
    return std::nullopt;
}

}  // namespace KavoPanoPlayer
