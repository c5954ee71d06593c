/*
 * Packs each three bytes into a 24-bit number and cuts it into four 6-bit indexes into the
 * alphabet; one or two bytes left over are padded with "=".
 */
#include "core/Base64Text.h"

#include <cstdint>

std::string Base64Encode(std::string_view bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    // Without the unsigned char step, a byte above 0x7F could be sign-extended over its
    // neighbours' bits.
    const auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])); };
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3)
    {
        uint32_t n = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0)
    {
        // One byte left, "M" (0x4D), gives indexes 19 and 16: "TQ==".
        uint32_t n = byte(i) << 16;
        if (rest == 2)
            n |= byte(i + 1) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}
