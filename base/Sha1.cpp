/*
 * Hashes a byte string in one call and keeps no state between calls. Sha1Of passes the whole
 * 64-byte blocks to Block, then one or two padded blocks built from the tail. Block folds each
 * into the five words of h, so they must go in order.
 */
#include "base/Sha1.h"

#include <cstdint>

namespace {

// n must stay within 1 to 31: at 0 the right shift would be by 32, which is undefined.
inline uint32_t Rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

void Block(uint32_t h[5], const unsigned char* p)
{
    uint32_t w[80];
    // Assembled by shifts, high byte first, so neither the machine's byte order nor p's alignment
    // matters.
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t(p[4 * i]) << 24) | (uint32_t(p[4 * i + 1]) << 16) | (uint32_t(p[4 * i + 2]) << 8) |
               uint32_t(p[4 * i + 3]);
    for (int i = 16; i < 80; ++i)
        w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

} // namespace

std::array<unsigned char, 20> Sha1Of(const std::string& bytes)
{
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    size_t done = 0;
    for (; done + 64 <= size; done += 64)
        Block(h, data + done);
    // The tail, a one bit, zeros, and the length in bits.
    unsigned char last[128] = {};
    const size_t rest = size - done;
    for (size_t i = 0; i < rest; ++i)
        last[i] = data[done + i];
    last[rest] = 0x80;
    // The 0x80 byte and the 8-byte length need 9 bytes: a tail of 55 fills one block exactly, 56
    // takes a second.
    const size_t blocks = rest + 9 <= 64 ? 1 : 2;
    // Widened before multiplying, so a 32-bit size_t cannot overflow from 512 MB up.
    const unsigned long long bits = static_cast<unsigned long long>(size) * 8;
    for (int i = 0; i < 8; ++i)
        last[blocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    for (size_t b = 0; b < blocks; ++b)
        Block(h, last + 64 * b);
    std::array<unsigned char, 20> digest;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<unsigned char>(h[i] >> (24 - 8 * j));
    return digest;
}
