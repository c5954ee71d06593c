/*
 * Produces digests, HMACs and random text with OpenSSL. Both hashing methods first pass the
 * caller's name through SupportedDigestName, which looks it up in HashNames, and only then ask
 * OpenSSL for the algorithm. GenerateRandom draws its bytes through RandomBytes and shapes them by
 * format, using the two encoders here for base-64 and hex. A failing step ends the method with an
 * empty string, so no partial result reaches the caller.
 */
#include "core/CryptoUtils.h"

#include "core/Base64Text.h"

#include "core/Logger.h"
#include "core/OwnedHandle.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <memory>

namespace
{
// The names flows may use, each with OpenSSL's own name. Nothing else is accepted, so a typo
// such as "SHA385" fails loudly instead of quietly producing some other digest.
const char* OpenSslDigestName(const std::string& hashName)
{
    for (const std::string& name : CryptoUtils::HashNames())
    {
        // The pointer returned belongs to a string in the static list, not to the argument, so it
        // stays valid after the caller's string is gone.
        if (name == hashName)
            return name.c_str();
    }
    return nullptr;
}

const char* SupportedDigestName(const std::string& hashName)
{
    const char* name = OpenSslDigestName(hashName);
    if (!name)
        Logger::Instance().LogFlow(LogLevelError, "Crypto: Unsupported hash type on Windows: " + hashName);
    return name;
}

// RAND_bytes takes an int count and returns 1 only on success; the requests made here are 16 or 32
// bytes, far inside that range.
bool RandomBytes(unsigned char* buffer, size_t count) { return RAND_bytes(buffer, static_cast<int>(count)) == 1; }
} // namespace

const std::vector<std::string>& CryptoUtils::HashNames()
{
    // Built once, on the first call. OpenSslDigestName hands out pointers into these strings, so
    // the list must not change afterwards.
    static const std::vector<std::string> kNames = {"MD5", "SHA256", "SHA384", "SHA512"};
    return kNames;
}

std::string CryptoUtils::Base64Encode(const std::vector<unsigned char>& bytes)
{
    // The leading :: reaches the free function; inside the class the plain name would find this
    // member, which takes a vector.
    return ::Base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string CryptoUtils::HexEncode(const std::vector<unsigned char>& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes)
    {
        // High half first: byte 0x3F gives "3F".
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string CryptoUtils::GenerateRandom(const std::string& format)
{
    if (format == "UUID")
    {
        unsigned char u[16];
        if (!RandomBytes(u, sizeof(u)))
            return "";
        u[6] = static_cast<unsigned char>((u[6] & 0x0F) | 0x40); // version 4
        // Only the top two bits change: 0xFF becomes 0xBF, so this byte's first digit is 8, 9, a
        // or b.
        u[8] = static_cast<unsigned char>((u[8] & 0x3F) | 0x80); // RFC 4122 variant
        static const char kDigits[] = "0123456789abcdef";
        std::string text;
        for (size_t i = 0; i < sizeof(u); ++i)
        {
            // Dashes before bytes 4, 6, 8 and 10 give digit groups of 8, 4, 4, 4 and 12, 36
            // characters in all.
            if (i == 4 || i == 6 || i == 8 || i == 10)
                text += '-';
            text += kDigits[u[i] >> 4];
            text += kDigits[u[i] & 15];
        }
        return text;
    }

    std::vector<unsigned char> bytes(32);
    if (!RandomBytes(bytes.data(), bytes.size()))
        return "";
    if (format == "BASE64")
        return Base64Encode(bytes);
    if (format == "HEX")
        return HexEncode(bytes);

    // 95 printable characters: taking byte % 95 would favour the first 66, so bytes at or above
    // 190 (the largest multiple of 95 that fits) are drawn again.
    constexpr unsigned kPrintable = 95;
    constexpr unsigned kLimit = 256 - 256 % kPrintable;
    std::string text;
    text.reserve(32);
    size_t next = 0;
    while (text.size() < 32)
    {
        // Each rejected byte is used up without adding a character, so 32 bytes may not be enough
        // and the buffer is filled again.
        if (next == bytes.size())
        {
            if (!RandomBytes(bytes.data(), bytes.size()))
                return "";
            next = 0;
        }
        unsigned b = bytes[next++];
        // Byte 100 gives 100 % 95 = 5, five places after the blank: '%'. Byte 200 is skipped.
        if (b < kLimit)
            text += static_cast<char>(' ' + b % kPrintable);
    }
    return text;
}

std::string CryptoUtils::ComputeHash(const std::string& data, const std::string& hashName)
{
    const char* name = SupportedDigestName(hashName);
    if (!name)
        return "";
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md)
        return "";
    // A fetched digest is a reference the caller must free, unlike the constant ones from
    // EVP_sha256(), hence an owner for it as well as for the context.
    OwnedHandle<EVP_MD, EVP_MD_free> mdOwner(md);
    OwnedHandle<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return "";
    // The result is the raw digest, 32 bytes for SHA256, not hex text.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string CryptoUtils::ComputeHmac(const std::string& data, const std::string& key, const std::string& hashName)
{
    const char* name = SupportedDigestName(hashName);
    if (!name)
        return "";
    OwnedHandle<EVP_MAC, EVP_MAC_free> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac)
        return "";
    OwnedHandle<EVP_MAC_CTX, EVP_MAC_CTX_free> ctx(EVP_MAC_CTX_new(mac.get()));
    if (!ctx)
        return "";
    // The HMAC algorithm learns its digest from this parameter list, which must finish with the
    // end marker. Size 0 lets OpenSSL measure the name itself; the cast is needed because the
    // constructor takes a non-const pointer.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(name), 0),
        OSSL_PARAM_construct_end(),
    };
    // OpenSSL refuses a null key pointer even for length 0, so point an empty key at a dummy byte.
    static const unsigned char kEmpty = 0;
    const unsigned char* keyBytes = key.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(key.data());
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (EVP_MAC_init(ctx.get(), keyBytes, key.size(), params) != 1 ||
        EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
        EVP_MAC_final(ctx.get(), out, &length, sizeof(out)) != 1)
        return "";
    return std::string(reinterpret_cast<const char*>(out), length);
}

std::string CryptoUtils::Sign(const std::string&, const std::string&, const std::string&)
{
    Logger::Instance().LogFlow(LogLevelError, "Crypto: Sign operation not fully implemented on Windows");
    return "";
}
