/*
 * Sends picture requests to the API: a generation goes as a JSON body, while edits and variations
 * upload local files and so go as multipart forms. The form methods check their files, add the
 * required parts, let AddImageOptions append the optional ones, and hand the form to SendForm. The
 * asynchronous methods wrap the blocking ones in a task for Async.
 */
#include "openai_client/Images.h"

#include "openai_client/RequestBody.h"
#include "openai_client/netimpl/Request.h"

namespace aiclient
{
using namespace netimpl::components;
using requestbody::SetIfGiven;

namespace
{
// The optional fields shared by edits and variations, in the order they are sent.
void AddImageOptions(Multipart& form, const std::optional<uint8_t>& n, const std::optional<std::string>& size,
                     const std::optional<std::string>& response_format, const std::optional<std::string>& user)
{
    // Tests presence, not value: an n of 0 is still sent, as "0", and an absent n leaves the part
    // out. The cast makes it plain that 3 goes as the digit text "3", not as a character.
    if (n)
        form.push_back(TextPart("n", std::to_string(static_cast<unsigned>(*n))));
    if (size)
        form.push_back(TextPart("size", *size));
    if (response_format)
        form.push_back(TextPart("response_format", *response_format));
    if (user)
        form.push_back(TextPart("user", *user));
}
} // namespace

Response Images::create(const std::string& prompt, const std::optional<uint8_t>& n,
                        const std::optional<std::string>& size, const std::optional<std::string>& response_format,
                        const std::optional<std::string>& user) const&
{
    // The braces make an object, {"prompt": "..."}; the optional fields use the same names as the
    // parts of the form methods.
    nlohmann::json body = {{"prompt", prompt}};
    SetIfGiven(body, "n", n);
    SetIfGiven(body, "size", size);
    SetIfGiven(body, "response_format", response_format);
    SetIfGiven(body, "user", user);
    return SendJson(netimpl::HttpPost, "/images/generations", body);
}

Response Images::create_edit(const std::filesystem::path& image, const std::string& prompt,
                             const std::optional<std::filesystem::path>& mask, const std::optional<uint8_t>& n,
                             const std::optional<std::string>& size, const std::optional<std::string>& response_format,
                             const std::optional<std::string>& user) const&
{
    static constexpr const char* kLocation = "aiclient::Images::create_edit(...)";
    // Both files are checked before any part is built, so a check that throws for the mask sends
    // nothing, even when the image passed.
    CheckUploadFile(image, kLocation);
    if (mask)
        CheckUploadFile(*mask, kLocation);
    Multipart form;
    form.push_back(TextPart("prompt", prompt));
    form.push_back(FilePart("image", image.string()));
    // An absent mask adds no part at all.
    if (mask)
        form.push_back(FilePart("mask", mask->string()));
    AddImageOptions(form, n, size, response_format, user);
    return SendForm("/images/edits", std::move(form));
}

Response Images::create_variation(const std::filesystem::path& image, const std::optional<uint8_t>& n,
                                  const std::optional<std::string>& size,
                                  const std::optional<std::string>& response_format,
                                  const std::optional<std::string>& user) const&
{
    CheckUploadFile(image, "aiclient::Images::create_variation(...)");
    Multipart form;
    // No prompt goes with a variation; the image is the only required part.
    form.push_back(FilePart("image", image.string()));
    AddImageOptions(form, n, size, response_format, user);
    return SendForm("/images/variations", std::move(form));
}

std::future<Response> Images::create_async(const std::string& prompt, const std::optional<uint8_t>& n,
                                           const std::optional<std::string>& size,
                                           const std::optional<std::string>& response_format,
                                           const std::optional<std::string>& user) const&
{
    // The task gets copies of all arguments because the caller's references may end before it
    // runs; this object is held by pointer and must outlive the task.
    return Async(
        [this, prompt, n, size, response_format, user] { return create(prompt, n, size, response_format, user); });
}

std::future<Response> Images::create_edit_async(const std::filesystem::path& image, const std::string& prompt,
                                                const std::optional<std::filesystem::path>& mask,
                                                const std::optional<uint8_t>& n, const std::optional<std::string>& size,
                                                const std::optional<std::string>& response_format,
                                                const std::optional<std::string>& user) const&
{
    // size, response_format and user share one type, so swapping two of them in this call would
    // compile and send values under the wrong names.
    return Async([this, image, prompt, mask, n, size, response_format, user] {
        return create_edit(image, prompt, mask, n, size, response_format, user);
    });
}

std::future<Response> Images::create_variation_async(const std::filesystem::path& image,
                                                     const std::optional<uint8_t>& n,
                                                     const std::optional<std::string>& size,
                                                     const std::optional<std::string>& response_format,
                                                     const std::optional<std::string>& user) const&
{
    return Async([this, image, n, size, response_format, user] {
        return create_variation(image, n, size, response_format, user);
    });
}
} // namespace aiclient
