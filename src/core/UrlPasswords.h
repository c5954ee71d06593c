#pragma once

#include <string>
#include <string_view>
#include <vector>

// Passwords written into URLs ("scheme://user:password@host/..." anywhere in a text): such a
// password stays secret wherever the URL is logged or stored.

// How HTTP Basic authentication carries a user name and password: base-64 of "user:password". A
// server or proxy that echoes the request's headers shows it, so it is as secret as the password.
std::string BasicCredential(std::string_view user, std::string_view password);

// Each password found, as written and, where that differs, percent-decoded, then the URL's
// "user:password" in its Basic form (BasicCredential of the decoded pair). With `bareWhole`, a
// whole text of the form "user:password@host[:port]" counts too (a proxy address given without
// its scheme); in free text that form would be a guess ("mailto:someone@example.com").
std::vector<std::string> FindUrlPasswords(std::string_view text, bool bareWhole = false);
bool HasUrlPassword(std::string_view text);
// The text with each password found replaced by `replacement`.
std::string RedactUrlPasswords(std::string text, std::string_view replacement, bool bareWhole = false);
