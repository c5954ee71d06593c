#pragma once

#include "nodes/openai/OpenAIRequestNodeType.h"

// Fetches an image from an http or https URL into a file of the flow. The body goes straight to a
// temporary file beside the target, capped while it arrives, and replaces the target only when the
// whole answer arrived with a success status; no API key is needed.
class DownloadImageNodeType : public BuiltinNode<DownloadImageNodeType, OpenAINodeType>
{
public:
    // Whole-transfer and connection limits; redirects are followed to http and https only.
    static constexpr long kConnectTimeoutMs = 15000;
    static constexpr long kTransferTimeoutMs = 300000;
    static constexpr long kMaxRedirects = 10;

    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};
