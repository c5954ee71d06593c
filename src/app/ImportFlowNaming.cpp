#include "app/ImportFlowNaming.h"

#include "engine/FlowStore.h"

namespace
{
bool IsIdCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

// The longest prefix of at most maxBytes that ends on a UTF-8 character boundary.
std::string CutOnCharacterBoundary(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    // Step back over continuation bytes to the start of the character that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}
} // namespace

std::string ImportFlowNaming::ProposeFlowName(const std::string& previewFlowName)
{
    return CutOnCharacterBoundary(previewFlowName.empty() ? "ImportedFlow" : previewFlowName, kFieldLength);
}

std::string ImportFlowNaming::ProposeFlowId(const std::string& flowName)
{
    std::string id;
    for (char c : flowName)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (c == ' ')
            c = '_';
        if (IsIdCharacter(c))
            id.push_back(c);
    }
    if (id.empty())
        id = "importedflow";
    if (id.size() > kFieldLength)
        id.resize(kFieldLength);
    return id;
}

bool ImportFlowNaming::IsValidFlowId(const std::string& flowId) { return FlowStore::IsValidNewId(flowId); }
