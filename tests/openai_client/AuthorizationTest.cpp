/*
 * Checks how an Authorization object stores credentials, proxies and time-outs, and how a client
 * gets its own copy of them. Keys and organizations come in as text, from an environment variable
 * or from the first line of a file, and are kept as ready-made request headers, with the OpenAI
 * and Azure ones in separate maps. The credential setters return whether the value was stored. The
 * test that changes the process-wide instance does so in a child process.
 */
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "openai_client/Authorization.h"
#include "openai_client/OpenAIClient.h"
#include "support/TempDir.h"

namespace
{
using aiclient::Authorization;
using HeaderMap = aiclient::netimpl::components::HeaderMap;

// Lets a braced list be used inside EXPECT_EQ: the parentheses of this call protect its commas,
// which would otherwise split the macro's arguments.
HeaderMap Headers(std::initializer_list<std::pair<const std::string, std::string>> entries)
{
    return HeaderMap(entries);
}
} // namespace

TEST(AuthorizationTest, FreshInstanceHasTheDefaultTimeOutAndNoHeaders)
{
    const Authorization auth;
    EXPECT_EQ(auth.GetMaxTimeout(), 0);
    EXPECT_EQ(auth.GetConnectTimeout(), 30000);
    // The idle time-out is in milliseconds: 600000 is ten minutes.
    EXPECT_EQ(auth.GetIdleTimeout(), 600000);
    EXPECT_EQ(auth.GetMaxDownloadSize(), 0u);
    EXPECT_TRUE(auth.GetHeaders().empty());
    EXPECT_TRUE(auth.GetAzureHeaders().empty());
    EXPECT_TRUE(auth.GetProxies().empty());
    EXPECT_EQ(auth.GetMaxResponseSize(), 104857600u);
}

TEST(AuthorizationTest, KeyAndOrganizationEachReplaceOnlyTheirOwnHeader)
{
    Authorization auth;
    EXPECT_FALSE(auth.SetKey(""));
    EXPECT_TRUE(auth.GetHeaders().empty());
    EXPECT_TRUE(auth.SetKey("sk-one"));
    // A refused empty key leaves the earlier one in place, so the header below still reads "Bearer
    // sk-one".
    EXPECT_FALSE(auth.SetKey(""));
    EXPECT_TRUE(auth.SetOrganization("org-1"));
    EXPECT_FALSE(auth.SetOrganization(""));
    EXPECT_EQ(auth.GetHeaders(), Headers({{"Authorization", "Bearer sk-one"}, {"OpenAI-Organization", "org-1"}}));
    EXPECT_TRUE(auth.SetKey("sk-two"));
    EXPECT_EQ(auth.GetHeaders(), Headers({{"Authorization", "Bearer sk-two"}, {"OpenAI-Organization", "org-1"}}));
}

TEST(AuthorizationTest, AzureKeyFormsReplaceEachOther)
{
    Authorization auth;
    // A plain key is stored as api-key and an AD token as a bearer Authorization header. Each
    // setter removes the other's entry, so the two forms are never sent together.
    EXPECT_TRUE(auth.SetAzureKey("azure-key"));
    EXPECT_EQ(auth.GetAzureHeaders(), Headers({{"api-key", "azure-key"}}));
    EXPECT_TRUE(auth.SetAzureKeyAD("token"));
    EXPECT_EQ(auth.GetAzureHeaders(), Headers({{"Authorization", "Bearer token"}}));
    EXPECT_FALSE(auth.SetAzureKeyAD(""));
    EXPECT_FALSE(auth.SetAzureKey(""));
    // The OpenAI headers are untouched by Azure keys.
    EXPECT_TRUE(auth.GetHeaders().empty());
}

TEST(AuthorizationTest, EnvironmentSourcesTakeSetVariablesEvenWhenEmpty)
{
    ::setenv("AICLIENT_TEST_KEY", "sk-env", 1);
    ::setenv("AICLIENT_TEST_EMPTY", "", 1);
    ::unsetenv("AICLIENT_TEST_MISSING");
    struct Case
    {
        const char* variable;
        bool stored;
        // The expected Authorization value, or null when nothing may be stored.
        const char* header;
    };
    // A variable that is set but empty is accepted and gives "Bearer " with nothing after it,
    // although SetKey refuses an empty string. An unset variable and an empty variable name store
    // nothing.
    const Case cases[] = {
        {"AICLIENT_TEST_KEY", true, "Bearer sk-env"},
        {"AICLIENT_TEST_EMPTY", true, "Bearer "},
        {"AICLIENT_TEST_MISSING", false, nullptr},
        {"", false, nullptr},
    };
    for (const Case& c : cases)
    {
        Authorization auth;
        EXPECT_EQ(auth.SetKeyEnv(c.variable), c.stored) << c.variable;
        if (c.header)
        {
            // The lower-case name finds the entry because HeaderMap compares names without regard
            // to case.
            EXPECT_EQ(auth.GetHeaders().at("authorization"), c.header);
        }
        else
        {
            EXPECT_TRUE(auth.GetHeaders().empty());
        }

        Authorization organization;
        EXPECT_EQ(organization.SetOrganizationEnv(c.variable), c.stored) << c.variable;
    }
    ::unsetenv("AICLIENT_TEST_KEY");
    ::unsetenv("AICLIENT_TEST_EMPTY");
}

TEST(AuthorizationTest, FileSourcesTakeTheFirstLineOfANonEmptyRegularFile)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        // Creates the file when its case runs, not when the table is built, and returns the path.
        std::function<std::filesystem::path()> make;
        bool stored;
        const char* header;
    };
    // The value ends at the first LF, and a CR just before it is dropped, so "sk-crlf\r\nrest"
    // gives "sk-crlf". An empty first line still counts as a value: the result is "Bearer ", and
    // "sk-late" on the next line is not looked for. A file of zero bytes, a missing file and a
    // directory are refused.
    const Case cases[] = {
        {"key and more lines", [&] { return dir.WriteFile("key.txt", "sk-file\nsecond line\n"); }, true,
         "Bearer sk-file"},
        {"line ended by CR LF", [&] { return dir.WriteFile("crlf.txt", "sk-crlf\r\nrest"); }, true, "Bearer sk-crlf"},
        {"empty first line", [&] { return dir.WriteFile("blank.txt", "\nsk-late\n"); }, true, "Bearer "},
        {"empty file", [&] { return dir.WriteFile("empty.txt", ""); }, false, nullptr},
        {"missing file", [&] { return dir / "absent.txt"; }, false, nullptr},
        {"directory", [&] { return dir.Path(); }, false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Authorization auth;
        EXPECT_EQ(auth.SetKeyFile(c.make()), c.stored);
        if (c.header)
        {
            EXPECT_EQ(auth.GetHeaders().at("Authorization"), c.header);
        }
        else
        {
            EXPECT_TRUE(auth.GetHeaders().empty());
        }
    }

    Authorization auth;
    EXPECT_TRUE(auth.SetOrganizationFile(dir.WriteFile("org.txt", "org-file\n")));
    EXPECT_TRUE(auth.SetAzureKeyFile(dir.WriteFile("azure.txt", "azure-file\n")));
    EXPECT_EQ(auth.GetHeaders(), Headers({{"OpenAI-Organization", "org-file"}}));
    EXPECT_EQ(auth.GetAzureHeaders(), Headers({{"api-key", "azure-file"}}));
    // The token from the file replaces the api-key entry stored above, just as with the setters
    // that take text.
    EXPECT_TRUE(auth.SetAzureKeyFileAD(dir.WriteFile("ad.txt", "ad-token\n")));
    EXPECT_EQ(auth.GetAzureHeaders(), Headers({{"Authorization", "Bearer ad-token"}}));
}

TEST(AuthorizationTest, ProxiesCredentialsAndTimeOutAreStoredAsGiven)
{
    Authorization auth;
    auth.SetProxies({{"https", "http://proxy:3128"}});
    EXPECT_EQ(auth.GetProxies().at("https"), "http://proxy:3128");
    // The second call replaces the whole map instead of merging into it: the https entry is gone
    // and one entry is left.
    auth.SetProxies(aiclient::netimpl::components::Proxies{{"http", "http://other:8080"}});
    EXPECT_EQ(auth.GetProxies().size(), 1u);
    EXPECT_EQ(auth.GetProxies().at("http"), "http://other:8080");
    auth.SetProxyAuth({{"http", {"user", "secret"}}});
    EXPECT_EQ(auth.GetProxyAuth().at("http").password, "secret");
    // A negative time-out is kept unchanged; the setter neither clamps nor refuses it.
    auth.SetMaxTimeout(-5);
    EXPECT_EQ(auth.GetMaxTimeout(), -5);
}

TEST(AuthorizationTest, KeyAndOrganizationRefuseControlCharacters)
{
    Authorization auth;
    ASSERT_TRUE(auth.SetKey("sk-good"));
    ASSERT_TRUE(auth.SetOrganization("org-good"));
    // The values contain CR, LF, tab, DEL (0x7F) or NUL. A line break inside a header value would
    // end that header and begin another, here X-Injected. The explicit length 4 keeps the NUL and
    // the "x" after it in the string; without it std::string would stop at "sk".
    for (const std::string& bad : {std::string("sk-x\r\nX-Injected: yes"), std::string("sk-x\r"), std::string("sk\tx"),
                                   std::string("sk-x\n"), std::string("sk\x7Fx"), std::string("sk\0x", 4)})
    {
        EXPECT_FALSE(auth.SetKey(bad));
        EXPECT_FALSE(auth.SetOrganization(bad));
        EXPECT_FALSE(auth.SetAzureKey(bad));
    }
    ::setenv("AICLIENT_TEST_CR_KEY", "sk-env\r", 1);
    // Values from the environment are not trimmed, so the trailing CR gets this one refused,
    // whereas a CR before the LF in a file is dropped.
    EXPECT_FALSE(auth.SetKeyEnv("AICLIENT_TEST_CR_KEY"));
    EXPECT_FALSE(auth.SetOrganizationEnv("AICLIENT_TEST_CR_KEY"));
    ::unsetenv("AICLIENT_TEST_CR_KEY");
    // None of the refusals above may have cleared or changed the first key and organization.
    EXPECT_EQ(auth.GetHeaders(), Headers({{"Authorization", "Bearer sk-good"}, {"OpenAI-Organization", "org-good"}}));
}

// The process-wide default is changed in a child process, so the other tests' clients start clean.
TEST(AuthorizationTest, EachClientStartsFromTheDefaultAndKeepsItsOwnCredentials)
{
    // A failed gtest assertion in the child would not fail the test in the parent, so the block
    // reports through its exit code, and the parent expects 0. The default organization is set
    // before the clients are made, because a client copies the default when it is constructed. A
    // key set later on one client must reach neither the default nor the other client.
    EXPECT_EXIT(
        {
            auto check = [](bool condition, const char* what) {
                // The first failed check ends the child with code 1 and names itself on stderr.
                if (!condition)
                {
                    std::fprintf(stderr, "failed: %s\n", what);
                    std::exit(1);
                }
            };
            Authorization& global = Authorization::GetInstance();
            check(&global == &Authorization::GetInstance(), "one default");
            check(global.SetOrganization("org-default"), "default organization set");

            aiclient::OpenAIClient first("http://127.0.0.1:1/v1");
            aiclient::OpenAIClient second("http://127.0.0.1:2/v1");
            check(&first.authorization != &global, "a client has its own credentials");
            check(&first.models.authorization == &first.authorization, "endpoints use the client's");
            check(&first.chat_completion.authorization == &first.authorization, "endpoints use the client's");
            check(first.authorization.GetHeaders().at("OpenAI-Organization") == "org-default", "copied default");

            check(first.authorization.SetKey("sk-first"), "key set");
            check(second.authorization.GetHeaders().count("Authorization") == 0, "other client unchanged");
            check(global.GetHeaders().count("Authorization") == 0, "default unchanged");
            check(first.files.root == "http://127.0.0.1:1/v1", "root given");
            check(second.images.root == "http://127.0.0.1:2/v1", "root given");
            check(aiclient::OpenAIClient().models.root == "https://api.openai.com/v1", "default root");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
