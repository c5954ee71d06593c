#pragma once

#include "nodes/openai/OpenAIRequestNodeType.h"

// Speech from text, saved to a file of the flow, and transcription or translation of an audio file
// of the flow. Speech audio never travels as node text (bytes that are not UTF-8 would break every
// later save of the flow): Create Speech keeps it in a file in the cache directory until the run
// that made it ends, and its "AudioData" output names that file for Save Speech to File.

// The cache's directory of speech files, and the file an "AudioData" value names (false when the
// value names none).
std::string SpeechDirectory(const std::string& cacheDirectory);
bool ResolveSpeechFile(const std::string& audioData, const std::string& cacheDirectory, std::string& path);

class CreateSpeechNodeType : public BuiltinNode<CreateSpeechNodeType, OpenAIRequestNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error) override;
    bool UsesFiles() const override { return true; }
};

class SaveSpeechToFileNodeType : public BuiltinNode<SaveSpeechToFileNodeType, OpenAINodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

class AudioUploadNodeType : public OpenAIRequestNodeType
{
public:
    enum class Endpoint
    {
        Transcription,
        Translation,
    };
    AudioUploadNodeType(NodeDefinition definition, Endpoint endpoint)
        : OpenAIRequestNodeType(std::move(definition)), m_Endpoint(endpoint)
    {
    }

protected:
    bool Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error) override;
    bool UsesFiles() const override { return true; }

private:
    Endpoint m_Endpoint;
};

class CreateTranscriptionNodeType : public BuiltinNode<CreateTranscriptionNodeType, AudioUploadNodeType>
{
public:
    CreateTranscriptionNodeType() : BuiltinNode(Endpoint::Transcription) {}
    static NodeDefinition Definition();
};

class CreateTranslationNodeType : public BuiltinNode<CreateTranslationNodeType, AudioUploadNodeType>
{
public:
    CreateTranslationNodeType() : BuiltinNode(Endpoint::Translation) {}
    static NodeDefinition Definition();
};
