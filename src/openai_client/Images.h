/*
 * Declares the calls that make pictures, each in a blocking form that returns the Response and in
 * a form that returns a future of it. The arguments after the required ones default to
 * std::nullopt, and both forms of a call take the same arguments in the same order, so a caller
 * can switch between them without touching the argument list.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "openai_client/Endpoint.h"

namespace aiclient
{
// Pictures: generated from a prompt, an edit of a local image (within an optional mask), and
// variations of a local image.
class AICLIENT_API Images : public Endpoint
{
public:
    using Endpoint::Endpoint;

    // Options are positional: giving only user means passing std::nullopt for n, size and
    // response_format. n holds 0 to 255, and a larger int wraps on conversion: 300 becomes 44.
    Response create(const std::string& prompt, const std::optional<uint8_t>& n = std::nullopt,
                    const std::optional<std::string>& size = std::nullopt,
                    const std::optional<std::string>& response_format = std::nullopt,
                    const std::optional<std::string>& user = std::nullopt) const&;
    // mask comes before n, so an edit with a count but no mask is create_edit(image, prompt,
    // std::nullopt, 2).
    Response create_edit(const std::filesystem::path& image, const std::string& prompt,
                         const std::optional<std::filesystem::path>& mask = std::nullopt,
                         const std::optional<uint8_t>& n = std::nullopt,
                         const std::optional<std::string>& size = std::nullopt,
                         const std::optional<std::string>& response_format = std::nullopt,
                         const std::optional<std::string>& user = std::nullopt) const&;
    // With no prompt to pass, the count directly follows the image: create_variation(image, 2).
    Response create_variation(const std::filesystem::path& image, const std::optional<uint8_t>& n = std::nullopt,
                              const std::optional<std::string>& size = std::nullopt,
                              const std::optional<std::string>& response_format = std::nullopt,
                              const std::optional<std::string>& user = std::nullopt) const&;

    // The strings may be temporaries: they are copied into the task before this returns.
    std::future<Response> create_async(const std::string& prompt, const std::optional<uint8_t>& n = std::nullopt,
                                       const std::optional<std::string>& size = std::nullopt,
                                       const std::optional<std::string>& response_format = std::nullopt,
                                       const std::optional<std::string>& user = std::nullopt) const&;
    // The image and mask are checked within the task, so both files must stay in place until the
    // future is ready.
    std::future<Response> create_edit_async(const std::filesystem::path& image, const std::string& prompt,
                                            const std::optional<std::filesystem::path>& mask = std::nullopt,
                                            const std::optional<uint8_t>& n = std::nullopt,
                                            const std::optional<std::string>& size = std::nullopt,
                                            const std::optional<std::string>& response_format = std::nullopt,
                                            const std::optional<std::string>& user = std::nullopt) const&;
    std::future<Response> create_variation_async(const std::filesystem::path& image,
                                                 const std::optional<uint8_t>& n = std::nullopt,
                                                 const std::optional<std::string>& size = std::nullopt,
                                                 const std::optional<std::string>& response_format = std::nullopt,
                                                 const std::optional<std::string>& user = std::nullopt) const&;
};
} // namespace aiclient
