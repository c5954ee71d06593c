/*
 * Declares the audio endpoint, with a blocking and a future-returning form of each operation.
 * Optional arguments default to nullopt, which leaves the member or form part out of the request.
 * The class adds no data of its own; sending is left to what it inherits from Endpoint.
 */
#pragma once

#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "openai_client/Endpoint.h"

namespace aiclient
{
// Speech from text (the audio bytes come back in Response::content), and transcription or
// translation of an audio file sent as a form.
class AICLIENT_API Audio : public Endpoint
{
public:
    using Endpoint::Endpoint;

    // Model, voice and input are all plain strings, so swapping two of them compiles and sends the
    // wrong request; keep this order in step with the definition and with speech_async.
    Response speech(const std::string& model, const std::string& voice, const std::string& input,
                    const std::optional<std::string>& response_format = std::nullopt,
                    const std::optional<float>& speed = std::nullopt) const&;
    // The prompt comes before the response format, and both are optional strings: to give only a
    // format, pass nullopt for the prompt.
    Response transcribe(const std::filesystem::path& file, const std::string& model,
                        const std::optional<std::string>& prompt = std::nullopt,
                        const std::optional<std::string>& response_format = std::nullopt,
                        const std::optional<float>& temperature = std::nullopt,
                        const std::optional<std::string>& language = std::nullopt) const&;
    // Same order as transcribe but without the language at the end.
    Response translate(const std::filesystem::path& file, const std::string& model,
                       const std::optional<std::string>& prompt = std::nullopt,
                       const std::optional<std::string>& response_format = std::nullopt,
                       const std::optional<float>& temperature = std::nullopt) const&;

    // The object must stay alive until the future is ready, since the task calls back into it; the
    // arguments are copied.
    std::future<Response> speech_async(const std::string& model, const std::string& voice, const std::string& input,
                                       const std::optional<std::string>& response_format = std::nullopt,
                                       const std::optional<float>& speed = std::nullopt) const&;
    std::future<Response> transcribe_async(const std::filesystem::path& file, const std::string& model,
                                           const std::optional<std::string>& prompt = std::nullopt,
                                           const std::optional<std::string>& response_format = std::nullopt,
                                           const std::optional<float>& temperature = std::nullopt,
                                           const std::optional<std::string>& language = std::nullopt) const&;
    std::future<Response> translate_async(const std::filesystem::path& file, const std::string& model,
                                          const std::optional<std::string>& prompt = std::nullopt,
                                          const std::optional<std::string>& response_format = std::nullopt,
                                          const std::optional<float>& temperature = std::nullopt) const&;

private:
    // No defaults here, so each caller has to say what it passes for the language, even if that is
    // nullopt.
    Response SendAudioForm(const char* path, const std::filesystem::path& file, const std::string& model,
                           const std::optional<std::string>& prompt, const std::optional<std::string>& response_format,
                           const std::optional<float>& temperature, const std::optional<std::string>& language) const;
};
} // namespace aiclient
