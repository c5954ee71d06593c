/*
 * Runs the crypto nodes through NodeProbe and compares their outputs, errors, log lines and stored
 * session values with tables of expected results. Digests are not written out here: the `openssl`
 * command line computes them from the same data, so the tests need `/bin/sh`, `openssl` and `cut`
 * when they run. The loops over digests, failures and random text build a new probe for each case,
 * so nothing logged or stored in one can affect the next. The session test keeps a single probe
 * instead, because its runs read a value placed in `state` beforehand and write another one back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>

#include "core/Logger.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"
#include "support/nodes/NodeProbe.h"

namespace
{
// What `openssl dgst` prints for the data, in the node's HEX or BASE64 form.
std::string OpenSslDigest(const std::string& data, const std::string& options, bool base64)
{
    TempDir dir;
    const std::string file = (dir.Path() / "data").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before openssl reads it. Passing the data through a file also keeps its bytes away from
    // shell quoting.
    std::ofstream(file, std::ios::binary) << data;
    // `options` stays unquoted so that the shell splits it into words, as "-sha256 -hmac key"
    // needs. For BASE64 the raw digest bytes are encoded, not their hex text, and `-A` keeps the
    // result on one line. For hex, `-r` puts the digest first on the line, so `cut` can drop the
    // file name after it.
    const std::string command = base64 ? "openssl dgst " + options + " -binary '" + file + "' | openssl base64 -A"
                                       : "openssl dgst " + options + " -r '" + file + "' | cut -d' ' -f1";
    const ProcessResult r = RunProcess({"/bin/sh", "-c", command});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string text = r.out;
    // The line feed that ends the command's output is not part of the digest and would break the
    // comparison.
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    // openssl prints hex digits in lower case while the node gives upper case. BASE64 text must
    // stay as it is, since there the case of a letter carries data. The lambda takes an unsigned
    // char because `toupper` is undefined for negative values.
    if (!base64)
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}
}

TEST(CryptoNodesTest, HashAndHmacMatchOpenSsl)
{
    struct Case
    {
        const char* type;
        std::map<std::string, std::string> properties;
        std::string opensslOptions;
        // The form the result must have, kept apart from the "encoding" property because the two
        // can differ: "base64" in lower case is not recognised and gives hex.
        bool base64;
    };
    const std::string data = "The quick brown fox jumps over the lazy dog";
    // The cases also pin down the defaults: without hashType or hmacType the digest is SHA-256,
    // and without encoding it is hex. The secret of 100 characters is longer than MD5's 64-byte
    // block, so it takes the HMAC path in which the key is hashed first.
    const Case cases[] = {
        {"CryptoHash", {{"Value", "abc"}}, "-sha256", false},
        {"CryptoHash", {{"Value", "abc"}, {"encoding", "BASE64"}}, "-sha256", true},
        {"CryptoHash", {{"Value", "abc"}, {"encoding", "base64"}}, "-sha256", false},
        {"CryptoHash", {{"Value", data}, {"hashType", "MD5"}}, "-md5", false},
        {"CryptoHash", {{"Value", data}, {"hashType", "SHA512"}, {"encoding", "BASE64"}}, "-sha512", true},
        {"CryptoHash", {{"Value", data}, {"hashType", "SHA384"}}, "-sha384", false},
        {"CryptoHmac", {{"Value", data}, {"Secret", "key"}}, "-sha256 -hmac key", false},
        {"CryptoHmac",
         {{"Value", data}, {"Secret", "key"}, {"hmacType", "SHA512"}, {"encoding", "BASE64"}},
         "-sha512 -hmac key",
         true},
        {"CryptoHmac",
         {{"Value", data}, {"Secret", std::string(100, 'k')}, {"hmacType", "MD5"}},
         "-md5 -hmac " + std::string(100, 'k'),
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " " + c.opensslOptions + (c.base64 ? " base64" : ""));
        NodeProbe probe;
        const NodeProbeResult r = probe.Run(c.type, c.properties);
        EXPECT_TRUE(r.returned) << r.error;
        // openssl gets the very text the node was given, so a case needs no digest of its own.
        EXPECT_EQ(r.outputs.at("Result"), OpenSslDigest(c.properties.at("Value"), c.opensslOptions, c.base64));
    }
}

TEST(CryptoNodesTest, DataComesFromValueOrFromTheSessionWhenBinaryFileIsExactlyTrueOrOne)
{
    NodeProbe probe;
    probe.state.SetString("blob", "abc");
    // Two digests that differ, so that the result tells which source the node read: "abc" is in
    // the session, "value" in the property.
    const std::string abcDigest = OpenSslDigest("abc", "-sha256", false);
    const std::string valueDigest = OpenSslDigest("value", "-sha256", false);

    struct Case
    {
        const char* binaryFile;
        std::string expected;
    };
    // The comparison is exact and case-sensitive: "True" and "yes" do not select the session but
    // fall back to Value, without an error.
    const Case cases[] = {{"true", abcDigest}, {"1", abcDigest}, {"True", valueDigest}, {"yes", valueDigest}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.binaryFile);
        const NodeProbeResult r =
            probe.Run("CryptoHash", {{"Value", "value"}, {"BinaryPropertyName", "blob"}, {"binaryFile", c.binaryFile}});
        EXPECT_EQ(r.outputs.at("Result"), c.expected);
    }

    // The result is also stored under "propertyName", replacing a value of another kind.
    probe.state.SetNumber("digest", 5);
    // binaryFile is unset here, so the node hashes Value even though "blob" is still in the
    // session.
    probe.Run("CryptoHash", {{"Value", "abc"}, {"propertyName", "digest"}});
    EXPECT_EQ(probe.state.GetString("digest"), abcDigest);
}

TEST(CryptoNodesTest, FailuresNameTheNodeAndLeaveNoResult)
{
    struct Case
    {
        const char* type;
        std::map<std::string, std::string> properties;
        std::string error;
        std::string utilityLine; // logged before the node's own failure, when any
    };
    // The cases also fix the order of the checks. An HMAC with neither secret nor data complains
    // about the secret, and a signature with a key but no data complains about Value. Type names
    // are case-sensitive: "sha256" is as unknown as "SHA385".
    const Case cases[] = {
        {"CryptoHash", {}, "Hash: Value is required when binaryFile is false", ""},
        {"CryptoHash", {{"binaryFile", "1"}}, "Hash: BinaryPropertyName is required when binaryFile is true", ""},
        {"CryptoHash",
         {{"binaryFile", "1"}, {"BinaryPropertyName", "absent"}},
         "Hash: Binary data not found: absent",
         ""},
        {"CryptoHash",
         {{"binaryFile", "1"}, {"BinaryPropertyName", "number"}},
         "Hash: Binary data not found: number",
         ""},
        // A name the system does not know fails instead of computing some other digest.
        {"CryptoHash",
         {{"Value", "abc"}, {"hashType", "SHA385"}},
         "Hash: Hash computation failed for type: SHA385",
         "Crypto: Unsupported hash type on Windows: SHA385"},
        {"CryptoHash",
         {{"Value", "abc"}, {"hashType", "sha256"}},
         "Hash: Hash computation failed for type: sha256",
         "Crypto: Unsupported hash type on Windows: sha256"},
        // The secret is checked before anything else, whatever binaryFile says.
        {"CryptoHmac", {{"binaryFile", "true"}}, "HMAC: Secret is required", ""},
        {"CryptoHmac", {{"Secret", "s"}}, "HMAC: Value is required when binaryFile is false", ""},
        {"CryptoHmac",
         {{"Secret", "s"}, {"Value", "v"}, {"hmacType", "SHA3-256"}},
         "HMAC: HMAC computation failed for type: SHA3-256",
         "Crypto: Unsupported hash type on Windows: SHA3-256"},
        {"CryptoSign", {{"PrivateKey", "k"}}, "Sign: Value is required for signing", ""},
        {"CryptoSign", {{"Value", "v"}}, "Sign: PrivateKey is required for signing", ""},
        {"CryptoSign",
         {{"Value", "v"}, {"PrivateKey", "k"}},
         "Sign: Signing failed for algorithm: SHA256",
         "Crypto: Sign operation not fully implemented on Windows"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.error);
        NodeProbe probe;
        // Gives the "number" case a session entry that exists but holds no text. The node has to
        // report it just like the entry that is absent.
        probe.state.SetNumber("number", 3);
        const NodeProbeResult r = probe.Run(c.type, c.properties);
        EXPECT_FALSE(r.returned);
        EXPECT_EQ(r.error, c.error);
        // After a failure the output is missing altogether, not present and empty.
        EXPECT_EQ(r.outputs.count("Result"), 0u);
        // The whole log is compared, in order, so an extra line fails the test as surely as a
        // missing one. The utility's line comes first because the node reports its own failure
        // after the utility has given up.
        std::vector<std::string> expectedLog;
        if (!c.utilityLine.empty())
            expectedLog.push_back(c.utilityLine);
        expectedLog.push_back(c.error);
        EXPECT_EQ(r.log, expectedLog);
    }
}

TEST(CryptoNodesTest, SecretsAndValuesNeverReachTheLog)
{
    NodeProbe probe;
    const NodeProbeResult r =
        probe.Run("CryptoHmac", {{"Value", "the-value"}, {"Secret", "the-secret"}, {"encoding", "BASE64"}});
    ASSERT_TRUE(r.returned);
    // Comparing the complete log, rather than searching it for the two texts, proves that neither
    // was logged in any form. SHA256 appears because hmacType was left unset.
    EXPECT_EQ(r.log, (std::vector<std::string>{"HMAC: Computed HMAC (type: SHA256, encoding: BASE64)"}));
    EXPECT_EQ(r.levels.at(0), LogLevelDebug);
}

TEST(CryptoNodesTest, GenerateRandomGivesEachFormat)
{
    struct Case
    {
        const char* type; // empty: the property left unset
        size_t length;
        // The characters the text may contain; they need not all occur in it.
        std::string alphabet;
    };
    const std::string hex = "0123456789ABCDEF";
    const std::string base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    std::string printable;
    // Collects the printable ASCII characters from space to tilde. The loop ends with c at 127,
    // which still fits in a signed char.
    for (char c = ' '; c <= '~'; ++c)
        printable += c;
    // Both 44 and 64 correspond to 32 bytes: BASE64 takes 4 characters for each started group of 3
    // bytes, 11 * 4 = 44 with padding, and hex takes 2 per byte. The lower-case "hex" is not the
    // HEX format and gives 32 printable characters, like an unset type.
    const Case cases[] = {
        {"UUID", 36, "0123456789abcdef-"},
        {"BASE64", 44, base64},
        {"HEX", 64, hex},
        {"hex", 32, printable},
        {"", 32, printable},
        {"ASCII", 32, printable},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        NodeProbe probe;
        std::map<std::string, std::string> properties;
        // An empty type leaves the property out entirely, which exercises the node's default
        // rather than an empty value.
        if (*c.type)
            properties["type"] = c.type;
        const NodeProbeResult r = probe.Run("CryptoGenerateRandom", properties);
        ASSERT_TRUE(r.returned);
        const std::string text = r.outputs.at("Result");
        EXPECT_EQ(text.size(), c.length);
        EXPECT_EQ(text.find_first_not_of(c.alphabet), std::string::npos) << text;
        // The log repeats the type as it was given, so "hex" stays "hex" although the text is
        // plain printable ASCII. The generated text itself does not appear there.
        EXPECT_EQ(r.log, (std::vector<std::string>{"Generate Random: Generated random string (type: " +
                                                   std::string(*c.type ? c.type : "ASCII") + ")"}));
    }
}
