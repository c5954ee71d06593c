/*
 * Implements the request pieces that need more than plain data: header name ordering, credentials
 * that clear themselves, and builders for form fields. The credentials' assignment and destructor
 * both rely on Wipe.
 */
#include "openai_client/netimpl/Components.h"

#include <algorithm>

namespace aiclient::netimpl::components
{
namespace
{
unsigned char LowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
} // namespace

void Wipe(std::string& text)
{
    // Through a volatile pointer, so the stores are not dropped as dead before the release.
    volatile char* bytes = text.data();
    for (size_t i = 0; i < text.size(); ++i)
        bytes[i] = '\0';
}

bool CaseInsensitiveCompare::operator()(const std::string& a, const std::string& b) const noexcept
{
    // "Content-Type" and "content-type" are each not less than the other, so a map treats them as
    // one key. Comparing as unsigned char sorts bytes above 0x7F after ASCII whether or not char
    // is signed.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return LowerAscii(static_cast<unsigned char>(x)) < LowerAscii(static_cast<unsigned char>(y));
    });
}

EncodedAuthentication::EncodedAuthentication(std::string username, std::string password)
    : username(std::move(username)), password(std::move(password))
{
}

EncodedAuthentication& EncodedAuthentication::operator=(const EncodedAuthentication& other)
{
    if (this != &other)
    {
        // The old values are cleared first because the string assignments may release or shorten
        // their buffers without zeroing them. The self-assignment test above is needed, as wiping
        // would otherwise destroy the source too.
        Wipe(username);
        Wipe(password);
        username = other.username;
        password = other.password;
    }
    return *this;
}

EncodedAuthentication::~EncodedAuthentication()
{
    Wipe(username);
    Wipe(password);
}

Part TextPart(std::string name, std::string value)
{
    // Both flags keep their default of false, which marks the part as a text value.
    Part part;
    part.name = std::move(name);
    part.value = std::move(value);
    return part;
}

Part FilePart(std::string name, std::string path)
{
    Part part;
    part.name = std::move(name);
    part.is_file = true;
    part.file_list.push_back(File{std::move(path), ""});
    return part;
}
} // namespace aiclient::netimpl::components
