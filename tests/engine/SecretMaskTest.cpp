#include "engine/SecretMask.h"

#include <gtest/gtest.h>

TEST(SecretMask, SecretKeysAreNamedSoInAnyCase)
{
    const std::pair<const char*, bool> cases[] = {
        {"openai_api_key", true}, {"MY_API_KEY", true}, {"github_Token", true}, {"SECRET", true}, {"db_password", true},
        {"apikey", false},        {"tok_en", false},    {"name", false},        {"", false},      {"pass word", false},
    };
    for (const auto& [key, secret] : cases)
        EXPECT_EQ(SecretMask::IsSecretKey(key), secret) << key;
}
