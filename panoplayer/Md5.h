// MD5 message digest (RFC 1321); names the files of the image download cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KavoPanoPlayer {

class Md5 {
public:
    Md5();
    explicit Md5(const std::string& text);

    void update(const void* bytes, size_t length);
    // Pads and finishes on a copy of the running state, so more data may
    // follow and the digest may be asked for again.
    const uint8_t* digest();
    // 32 lowercase hexadecimal characters, high nibble first.
    std::string toHexString();

private:
    void transform(const uint8_t block[64]);
    static void transform(uint32_t state[4], const uint8_t block[64]);

    bool finalised_ = false;
    uint32_t state_[4];
    uint32_t count_[2] = {0, 0};  // bit count, low word first
    uint8_t buffer_[64] = {};
    uint8_t digest_[16] = {};
};

}  // namespace KavoPanoPlayer
