#include "core/UrlPasswords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(UrlPasswords, FoundAndRedactedWhereAUrlCarriesThem)
{
    struct Case
    {
        std::string text;
        bool bareWhole;
        std::vector<std::string> passwords;
        std::string redacted; // by RedactUrlPasswords, with the same bareWhole
    };
    const Case cases[] = {
        {"http://user:s3cret@proxy:3128", false, {"s3cret"}, "http://user:#@proxy:3128"},
        {"proxy http://u:p@h/x and https://v:q%40r@g:1?y",
         false,
         {"p", "q@r", "q%40r"},
         "proxy http://u:#@h/x and https://v:#@g:1?y"},
        // The last "@" of the authority ends the user information; a "/" ends the authority.
        {"socks5h://me:a@b@host", false, {"a@b"}, "socks5h://me:#@host"},
        {"https://host/path@x:y", false, {}, "https://host/path@x:y"},
        {"\"https://u:pw@h\" said", false, {"pw"}, "\"https://u:#@h\" said"},
        // No password: a user alone, an empty password, no user information at all.
        {"http://user@host http://user:@host http://host:80",
         false,
         {},
         "http://user@host http://user:@host http://host:80"},
        // Without a scheme only a whole value counts, and only when asked.
        {"user:pw@proxy:3128", true, {"pw"}, "user:#@proxy:3128"},
        {"user:pw@proxy:3128", false, {}, "user:pw@proxy:3128"},
        {"mail me: a:b@c now", true, {}, "mail me: a:b@c now"},
        {"", true, {}, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FindUrlPasswords(c.text, c.bareWhole), c.passwords);
        EXPECT_EQ(RedactUrlPasswords(c.text, "#", c.bareWhole), c.redacted);
        if (!c.bareWhole)
        {
            EXPECT_EQ(HasUrlPassword(c.text), c.redacted != c.text);
        }
    }
}
