/*
 * Builds the requests for speech, transcription and translation of audio. Speech goes out as a
 * JSON body, while the two calls that upload a file check it first and then share SendAudioForm,
 * which differs between them only in path and language. Each async variant copies its arguments
 * into a task that runs the matching blocking method, so both ways send the same request.
 */
#include "openai_client/Audio.h"

#include "openai_client/RequestBody.h"
#include "openai_client/netimpl/Request.h"

namespace aiclient
{
using namespace netimpl::components;
using requestbody::SetIfGiven;

Response Audio::speech(const std::string& model, const std::string& voice, const std::string& input,
                       const std::optional<std::string>& response_format, const std::optional<float>& speed) const&
{
    nlohmann::json body = {{"input", input}, {"model", model}, {"voice", voice}};
    SetIfGiven(body, "response_format", response_format);
    SetIfGiven(body, "speed", speed);
    return SendJson(netimpl::HttpPost, "/audio/speech", body);
}

// The shared body of transcribe and translate. It does not check the file itself, so a caller runs
// CheckUploadFile first.
Response Audio::SendAudioForm(const char* path, const std::filesystem::path& file, const std::string& model,
                              const std::optional<std::string>& prompt,
                              const std::optional<std::string>& response_format,
                              const std::optional<float>& temperature, const std::optional<std::string>& language) const
{
    Multipart form;
    form.push_back(FilePart("file", file.string()));
    form.push_back(TextPart("model", model));
    // An optional left unset adds no part at all, whereas one set to an empty string still sends
    // an empty part.
    if (prompt)
        form.push_back(TextPart("prompt", *prompt));
    if (response_format)
        form.push_back(TextPart("response_format", *response_format));
    // Form parts are text, so the number has to be turned into a string here, unlike the speed in
    // speech, which goes into the JSON body as a number.
    if (temperature)
        form.push_back(TextPart("temperature", requestbody::FixedSix(*temperature)));
    if (language)
        form.push_back(TextPart("language", *language));
    return SendForm(path, std::move(form));
}

Response Audio::transcribe(const std::filesystem::path& file, const std::string& model,
                           const std::optional<std::string>& prompt, const std::optional<std::string>& response_format,
                           const std::optional<float>& temperature, const std::optional<std::string>& language) const&
{
    // Checked before the form is built; the text names the public method the caller used, not the
    // shared helper.
    CheckUploadFile(file, "aiclient::Audio::transcribe(...)");
    return SendAudioForm("/audio/transcriptions", file, model, prompt, response_format, temperature, language);
}

Response Audio::translate(const std::filesystem::path& file, const std::string& model,
                          const std::optional<std::string>& prompt, const std::optional<std::string>& response_format,
                          const std::optional<float>& temperature) const&
{
    CheckUploadFile(file, "aiclient::Audio::translate(...)");
    // A translation takes no language from the caller, so the form goes out without that part.
    return SendAudioForm("/audio/translations", file, model, prompt, response_format, temperature, std::nullopt);
}

std::future<Response> Audio::speech_async(const std::string& model, const std::string& voice, const std::string& input,
                                          const std::optional<std::string>& response_format,
                                          const std::optional<float>& speed) const&
{
    // The strings are captured by value, so the caller's own may go away once this returns. The
    // object is captured as a bare pointer and has to outlive the task.
    return Async([this, model, voice, input, response_format, speed] {
        return speech(model, voice, input, response_format, speed);
    });
}

std::future<Response> Audio::transcribe_async(const std::filesystem::path& file, const std::string& model,
                                              const std::optional<std::string>& prompt,
                                              const std::optional<std::string>& response_format,
                                              const std::optional<float>& temperature,
                                              const std::optional<std::string>& language) const&
{
    // The file is checked inside the task, when transcribe runs, so it must still be there then
    // and not just at the time of this call.
    return Async([this, file, model, prompt, response_format, temperature, language] {
        return transcribe(file, model, prompt, response_format, temperature, language);
    });
}

std::future<Response> Audio::translate_async(const std::filesystem::path& file, const std::string& model,
                                             const std::optional<std::string>& prompt,
                                             const std::optional<std::string>& response_format,
                                             const std::optional<float>& temperature) const&
{
    return Async([this, file, model, prompt, response_format, temperature] {
        return translate(file, model, prompt, response_format, temperature);
    });
}
} // namespace aiclient
