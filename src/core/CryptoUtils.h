#pragma once

#include <string>
#include <vector>

// Digests, HMACs, base-64 and hex encoding and random strings on OpenSSL. Byte strings (data,
// keys, digests) travel in std::string and may hold zero bytes. Stateless and safe on any thread;
// failure shows as an empty result, never as an exception.
class CryptoUtils
{
public:
    static std::string Base64Encode(const std::vector<unsigned char>& bytes);
    // Two upper-case hex digits per byte.
    static std::string HexEncode(const std::vector<unsigned char>& bytes);

    // "UUID" gives a version-4 UUID; "BASE64" and "HEX" encode 32 random bytes; any other format
    // gives 32 printable ASCII characters. Empty when the random source fails.
    static std::string GenerateRandom(const std::string& format);

    // Hash names, matched exactly: "MD5", "SHA256", "SHA384", "SHA512". Any other name is logged
    // as unsupported and gives an empty result.
    static const std::vector<std::string>& HashNames();
    static std::string ComputeHash(const std::string& data, const std::string& hashName);
    static std::string ComputeHmac(const std::string& data, const std::string& key, const std::string& hashName);

    // Signing is not offered: always logs and returns empty.
    static std::string Sign(const std::string& data, const std::string& privateKey, const std::string& algorithm);
};
