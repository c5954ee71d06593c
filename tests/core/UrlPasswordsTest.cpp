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
        // Each password, then its URL's "user:password" as Basic authentication carries it.
        {"http://user:s3cret@proxy:3128", false, {"s3cret", "dXNlcjpzM2NyZXQ="}, "http://user:#@proxy:3128"},
        {"proxy http://u:p@h/x and https://v:q%40r@g:1?y",
         false,
         {"p", "dTpw", "q@r", "q%40r", "djpxQHI="},
         "proxy http://u:#@h/x and https://v:#@g:1?y"},
        // The last "@" of the authority ends the user information; a "/" ends the authority.
        {"socks5h://me:a@b@host", false, {"a@b", "bWU6YUBi"}, "socks5h://me:#@host"},
        {"https://host/path@x:y", false, {}, "https://host/path@x:y"},
        {"\"https://u:pw@h\" said", false, {"pw", "dTpwdw=="}, "\"https://u:#@h\" said"},
        // Every character RFC 3986 allows in user information, an apostrophe among them.
        {"https://bob:it's@example.com/repo.git",
         false,
         {"it's", "Ym9iOml0J3M="},
         "https://bob:#@example.com/repo.git"},
        {"https://al:!$&'()*+,;=:~-._%41@h/", false,
         {"!$&'()*+,;=:~-._A", "!$&'()*+,;=:~-._%41", "YWw6ISQmJygpKissOz06fi0uX0E="}, "https://al:#@h/"},
        // Each "://" is looked at on its own.
        {"https://https://bob:s3cret@example.com/api", false, {"s3cret", "Ym9iOnMzY3JldA=="},
         "https://https://bob:#@example.com/api"},
        {"see 'https://u:pw@h' and x://y", false, {"pw", "dTpwdw=="}, "see 'https://u:#@h' and x://y"},
        // No password: a user alone, an empty password, no user information at all.
        {"http://user@host http://user:@host http://host:80",
         false,
         {},
         "http://user@host http://user:@host http://host:80"},
        // Without a scheme only a whole value counts, and only when asked.
        {"user:pw@proxy:3128", true, {"pw", "dXNlcjpwdw=="}, "user:#@proxy:3128"},
        {"bob:it's@proxy.local:3128", true, {"it's", "Ym9iOml0J3M="}, "bob:#@proxy.local:3128"},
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
