/*
 * Checks the encoders, digests, HMACs and random text of CryptoUtils against published values, an
 * independent calculation and statistical limits. Digests and HMACs come back as raw bytes in a
 * std::string, so the vector tests pass them through Hex before comparing. ReferenceHmac is built
 * on ComputeHash, so the key length test is only as good as the digests that the vector tests pin
 * down. A refused request returns an empty string and logs a message, which the tests look for in
 * the shared Logger buffer.
 */
#include "core/CryptoUtils.h"
#include "core/Logger.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

std::string Hex(const std::string& bytes) { return CryptoUtils::HexEncode(Bytes(bytes)); }

std::string Upper(std::string text)
{
    for (char& c : text)
    {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// HMAC exactly as RFC 2104 defines it over the plain digest, to cross-check key handling at and
// around the block size.
std::string ReferenceHmac(const std::string& data, std::string key, const std::string& name, size_t block)
{
    // Only a key longer than the block is hashed; one of exactly block size is used as it is. A
    // 131-byte key with SHA256 becomes its raw 32-byte digest, then gets zero padding.
    if (key.size() > block)
        key = CryptoUtils::ComputeHash(key, name);
    key.resize(block, '\0');
    std::string inner(block, '\0');
    std::string outer(block, '\0');
    for (size_t i = 0; i < block; ++i)
    {
        inner[i] = static_cast<char>(key[i] ^ 0x36);
        outer[i] = static_cast<char>(key[i] ^ 0x5c);
    }
    // The inner digest is appended as raw bytes; its hex form would change the outer input and so
    // the result.
    return CryptoUtils::ComputeHash(outer + CryptoUtils::ComputeHash(inner + data, name), name);
}

class CryptoUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::Instance().SetConsoleOutputForTesting(false);
        // Clearing first keeps messages logged earlier in the same process from satisfying a
        // test's search of the buffer.
        Logger::Instance().ClearBuffer();
    }
    void TearDown() override { Logger::Instance().ClearBuffer(); }
};

TEST_F(CryptoUtilsTest, EncodesBase64AndUpperCaseHex)
{
    struct Case
    {
        std::string bytes;
        std::string base64;
        std::string hex;
    };
    // Lengths 0 to 6 cover each Base64 padding case twice. The last row reaches the final two
    // symbols: FB FF 00 splits into the six-bit values 62, 63, 60 and 0, giving "+/8A". Its
    // explicit length keeps the trailing zero byte.
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "66"},
        {"fo", "Zm8=", "666F"},
        {"foo", "Zm9v", "666F6F"},
        {"foob", "Zm9vYg==", "666F6F62"},
        {"fooba", "Zm9vYmE=", "666F6F6261"},
        {"foobar", "Zm9vYmFy", "666F6F626172"},
        {std::string("\x0A\xFF", 2), "Cv8=", "0AFF"},
        {std::string("\xFB\xFF\x00", 3), "+/8A", "FBFF00"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CryptoUtils::Base64Encode(Bytes(c.bytes)), c.base64) << c.hex;
        EXPECT_EQ(CryptoUtils::HexEncode(Bytes(c.bytes)), c.hex);
    }
}

TEST_F(CryptoUtilsTest, DigestsMatchPublishedVectors)
{
    const std::string million(1000000, 'a');
    struct Case
    {
        std::string name;
        std::string data;
        std::string hex;
    };
    // The 56-byte message is too long for SHA256 to pad within one block: 56 + 1 + 8 is 65, which
    // spills into a second 64-byte block. The one-byte zero message is built with a count because
    // the literal "\0" would convert to an empty string.
    const Case cases[] = {
        {"MD5", "", "D41D8CD98F00B204E9800998ECF8427E"},
        {"MD5", "abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"SHA256", "", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
        {"SHA256", "abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {"SHA256", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
        {"SHA256", std::string(1, '\0'), "6E340B9CFFB37A989CA544E6BB780A2C78901D3FB33738768511A30617AFA01D"},
        {"SHA256", million, "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
        {"SHA384", "abc",
         "CB00753F45A35E8BB5A03D699AC65007272C32AB0EDED1631A8B605A43FF5BED8086072BA1E7CC2358BAECA134C825A7"},
        {"SHA512", "abc",
         "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A2192992A274FC1A836BA3C23A3FEEBBD"
         "454D4423643CE80E2A9AC94FA54CA49F"},
        {"SHA512", "",
         "CF83E1357EEFB8BDF1542850D66D8007D620E4050B5715DC83F4A921D36CE9CE47D0D13C5D85F2B0FF8318D2877EEC2F"
         "63B931BD47417A81A538327AF927DA3E"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(CryptoUtils::ComputeHash(c.data, c.name)), c.hex)
            << c.name << " of " << c.data.size() << " bytes";
}

TEST_F(CryptoUtilsTest, HmacsMatchRfcVectors)
{
    const std::string hiThere = "Hi There";
    const std::string jefeData = "what do ya want for nothing?";
    const std::string bigKeyData = "Test Using Larger Than Block-Size Key - Hash Key First";
    struct Case
    {
        std::string name;
        std::string key;
        std::string data;
        std::string hex; // lower case, as the RFCs print them
    };
    const Case cases[] = {
        // RFC 2202
        {"MD5", std::string(16, '\x0b'), hiThere, "9294727a3638bb1c13f48ef8158bfc9d"},
        {"MD5", "Jefe", jefeData, "750c783e6ab0b503eaa86e310a5db738"},
        {"MD5", std::string(80, '\xaa'), bigKeyData, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        // RFC 4231 cases 1, 2 and 6 (a 131-byte key, longer than every block size)
        {"SHA256", std::string(20, '\x0b'), hiThere,
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"SHA256", "Jefe", jefeData, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"SHA256", std::string(131, '\xaa'), bigKeyData,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"SHA384", std::string(20, '\x0b'), hiThere,
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
        {"SHA384", std::string(131, '\xaa'), bigKeyData,
         "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
        {"SHA512", std::string(20, '\x0b'), hiThere,
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4"
         "be9d914eeb61f1702e696c203a126854"},
        {"SHA512", "Jefe", jefeData,
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
         "caeab1a34d4a6b4b636e070a38bce737"},
        {"SHA512", std::string(131, '\xaa'), bigKeyData,
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e52"
         "95e64f73f63f0aec8b915a985d786598"},
    };
    // ComputeHmac takes the data before the key, the reverse of Case. Both are strings, so a swap
    // would compile and show up only as a wrong digest.
    for (const Case& c : cases)
        EXPECT_EQ(Hex(CryptoUtils::ComputeHmac(c.data, c.key, c.name)), Upper(c.hex))
            << c.name << " key " << c.key.size();
}

TEST_F(CryptoUtilsTest, HmacKeysAroundTheBlockSizeFollowRfc2104)
{
    struct Case
    {
        std::string name;
        size_t block;
    };
    const Case cases[] = {{"MD5", 64}, {"SHA256", 64}, {"SHA384", 128}, {"SHA512", 128}};
    std::string data("message\0with zero", 17);
    for (const Case& c : cases)
    {
        // For a 64-byte block the lengths are 0, 1, 63, 64, 65 and 131. Hashing of the key must
        // start between block and block + 1, so both sides of that step are tried.
        for (size_t length : {size_t(0), size_t(1), c.block - 1, c.block, c.block + 1, 2 * c.block + 3})
        {
            std::string key;
            // The bytes run 1, 8, 15 and so on, wrapping past 255, so a lost or moved byte changes
            // the key. Index 73 gives 512, stored as zero, so longer keys also contain a zero
            // byte.
            for (size_t i = 0; i < length; ++i)
                key += static_cast<char>(i * 7 + 1);
            std::string hmac = CryptoUtils::ComputeHmac(data, key, c.name);
            // If ComputeHash and ComputeHmac both refused the name, both sides would be empty and
            // the comparison below would still pass.
            EXPECT_FALSE(hmac.empty());
            EXPECT_EQ(hmac, ReferenceHmac(data, key, c.name, c.block)) << c.name << " key " << length;
        }
    }
}

TEST_F(CryptoUtilsTest, RefusesUnsupportedNamesInsteadOfSubstitutingADigest)
{
    for (const char* name : {"SHA385", "sha256", "SHA3-256", "SHA3-384", "SHA3-512", "SHA1", ""})
    {
        Logger::Instance().ClearBuffer();
        EXPECT_EQ(CryptoUtils::ComputeHash("abc", name), "") << name;
        EXPECT_EQ(CryptoUtils::ComputeHmac("abc", "key", name), "") << name;
        // The newline ends the match right after the name, so a longer name with the same start
        // does not count. One message from either call is enough.
        EXPECT_NE(Logger::Instance().GetBuffer().find(std::string("Crypto: Unsupported hash type on Windows: ") + name +
                                                      "\n"),
                  std::string::npos)
            << name;
    }
}

TEST_F(CryptoUtilsTest, GeneratesRandomTextInEachFormat)
{
    auto allOf = [](const std::string& text, const std::string& alphabet) {
        return text.find_first_not_of(alphabet) == std::string::npos;
    };
    const std::string base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    std::string b64 = CryptoUtils::GenerateRandom("BASE64");
    // 32 bytes make ten groups of three, 40 characters, plus two bytes that take three characters
    // and one '='. The check is fatal because the lines below index into the string.
    ASSERT_EQ(b64.size(), 44u);
    EXPECT_EQ(b64.back(), '=');
    // A second '=' here would mean 31 bytes, which also encode to 44 characters.
    EXPECT_NE(b64[42], '=');
    EXPECT_TRUE(allOf(b64.substr(0, 43), base64Alphabet)) << b64;

    std::string hex = CryptoUtils::GenerateRandom("HEX");
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_TRUE(allOf(hex, "0123456789ABCDEF")) << hex;

    // Format names are case sensitive, and an unmatched one yields printable text instead of an
    // error: "hex" gives 32 characters, not 64 digits.
    for (const char* format : {"ASCII", "hex", "anything"})
    {
        std::string text = CryptoUtils::GenerateRandom(format);
        EXPECT_EQ(text.size(), 32u) << format;
        for (char ch : text)
            EXPECT_TRUE(ch >= ' ' && ch <= '~') << format;
    }

    std::set<std::string> uuids;
    for (int i = 0; i < 100; ++i)
    {
        std::string uuid = CryptoUtils::GenerateRandom("UUID");
        ASSERT_EQ(uuid.size(), 36u);
        for (size_t pos = 0; pos < uuid.size(); ++pos)
        {
            bool hyphen = pos == 8 || pos == 13 || pos == 18 || pos == 23;
            EXPECT_EQ(uuid[pos] == '-', hyphen) << uuid;
            if (!hyphen)
            {
                EXPECT_NE(std::string("0123456789abcdef").find(uuid[pos]), std::string::npos) << uuid;
            }
        }
        EXPECT_EQ(uuid[14], '4') << uuid;                                         // version 4
        EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid; // RFC 4122 variant
        uuids.insert(uuid);
    }
    EXPECT_EQ(uuids.size(), 100u);
    EXPECT_NE(CryptoUtils::GenerateRandom("HEX"), CryptoUtils::GenerateRandom("HEX"));
}

// byte % 95 would give the first 66 printable characters three chances in 256 against two for
// the rest; the counts of the two groups must come out even.
TEST_F(CryptoUtilsTest, PrintableRandomTextHasNoModuloBias)
{
    // Index 0 is the space and index 94 the tilde; the counting loop relies on GenerateRandom
    // staying within that range.
    std::vector<size_t> counts(95, 0);
    constexpr int kStrings = 4000;
    for (int i = 0; i < kStrings; ++i)
    {
        for (char ch : CryptoUtils::GenerateRandom("ASCII"))
            ++counts[static_cast<size_t>(ch - ' ')];
    }
    double low = 0;
    double high = 0;
    // 256 is 2 * 95 + 66, so a plain remainder would let bytes 190 to 255 hit indexes 0 to 65 a
    // third time. Hence the split at 66, which leaves 29 in the other group.
    for (size_t i = 0; i < counts.size(); ++i)
        (i < 66 ? low : high) += static_cast<double>(counts[i]);
    // The groups differ in size, so averages per character are compared; an even draw gives a
    // ratio near 1.
    double ratio = (low / 66) / (high / 29);
    // Biased output gives 1.5; the statistical spread of an unbiased draw here is about 1%.
    EXPECT_GT(ratio, 0.93);
    EXPECT_LT(ratio, 1.07);
}

TEST_F(CryptoUtilsTest, SignIsNotOffered)
{
    // An empty result alone does not say why, so the log text is checked too, to tie it to the
    // missing operation.
    EXPECT_EQ(CryptoUtils::Sign("data", "key", "RSA-SHA256"), "");
    EXPECT_NE(Logger::Instance().GetBuffer().find("Crypto: Sign operation not fully implemented on Windows"),
              std::string::npos);
}
} // namespace
