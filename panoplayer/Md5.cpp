/*
 * Computes MD5 digests of data that may arrive in pieces. update counts the bits, runs each
 * complete 64-byte block through transform and keeps the remainder in buffer_. digest pads a copy
 * of that remainder and finishes on a copy of the state, so more data may be added afterwards. The
 * result is cached until the next update.
 */
#include "panoplayer/Md5.h"

#include <cstring>

namespace KavoPanoPlayer {

namespace {

// n must lie between 1 and 31, as a shift by 32 is undefined; the table below holds 4 to 23.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Per-round shift amounts and the sine-derived constants of the four rounds.
const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Writes the low byte first whatever the machine's byte order: 0x67452301 becomes 01 23 45 67.
void encodeLe(uint8_t* out, const uint32_t* in, size_t words) {
    for (size_t i = 0; i < words; ++i)
        for (int b = 0; b < 4; ++b) out[i * 4 + b] = uint8_t(in[i] >> (8 * b));
}

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

Md5::Md5(const std::string& text) : Md5() { update(text.data(), text.size()); }

void Md5::transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
               uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // Each round visits all 16 words in its own order: i = 16 reads word 1, i = 32 word 5 and i =
    // 48 word 0. The sums rely on unsigned wrap-around.
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kSine[i] + x[g], kShift[i]);
        a = next;
    }
    // Adding to the old state chains the blocks, so each result depends on all blocks before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Md5::transform(const uint8_t block[64]) { transform(state_, block); }

void Md5::update(const void* bytes, size_t length) {
    finalised_ = false;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    // count_ holds bits, low word first; dividing by 8 and keeping six bits gives the bytes
    // waiting in buffer_.
    size_t used = (count_[0] >> 3) & 63;
    const uint64_t bits = (uint64_t(count_[1]) << 32 | count_[0]) + uint64_t(length) * 8;
    count_[0] = uint32_t(bits);
    count_[1] = uint32_t(bits >> 32);
    size_t i = 0;
    // With 60 bytes waiting and 70 arriving, 4 complete the buffered block, the next 64 are hashed
    // directly from the input and the last 2 are buffered.
    if (used + length >= 64) {
        i = 64 - used;
        std::memcpy(buffer_ + used, in, i);
        transform(buffer_);
        for (; i + 64 <= length; i += 64) transform(in + i);
        used = 0;
    }
    std::memcpy(buffer_ + used, in + i, length - i);
}

const uint8_t* Md5::digest() {
    if (finalised_) return digest_;
    uint32_t state[4];
    std::memcpy(state, state_, sizeof state);
    uint8_t block[128] = {};
    const size_t used = (count_[0] >> 3) & 63;
    std::memcpy(block, buffer_, used);
    block[used] = 0x80;
    // The marker byte and the 8-byte length must fit behind the data: 55 bytes fill one block
    // exactly, 56 need a second.
    const size_t total = used < 56 ? 64 : 128;
    encodeLe(block + total - 8, count_, 2);
    transform(state, block);
    if (total == 128) transform(state, block + 64);
    encodeLe(digest_, state, 4);
    finalised_ = true;
    return digest_;
}

std::string Md5::toHexString() {
    static const char kHex[] = "0123456789abcdef";
    const uint8_t* d = digest();
    std::string s(32, '0');
    for (int i = 0; i < 16; ++i) {
        // High half first, so the byte 0x0f gives "0f" and the text always has 32 digits.
        s[i * 2] = kHex[d[i] >> 4];
        s[i * 2 + 1] = kHex[d[i] & 15];
    }
    return s;
}

}  // namespace KavoPanoPlayer
