#pragma once

#include <string>

// The naming rules of the Import Flow modal: the name and id it proposes for an archive, and
// which ids it accepts. The id is stricter than a flow id in general (lower-case ASCII letters,
// digits, '-' and '_'), so an accepted id is also a plain directory name.
class ImportFlowNaming
{
public:
    // What the name and id fields hold: the text fields of the modal take 255 bytes.
    static constexpr size_t kFieldLength = 255;

    // The archive's flow name, or "ImportedFlow" when it is empty; cut to the field's length
    // without splitting a UTF-8 character.
    static std::string ProposeFlowName(const std::string& previewFlowName);
    // Derived from a proposed name: lower-cased, blanks to '_', everything but ASCII letters,
    // digits, '-' and '_' removed, "importedflow" when nothing is left; cut to the field's length.
    static std::string ProposeFlowId(const std::string& flowName);
    // True for a non-empty id of lower-case ASCII letters, digits, '-' and '_' only.
    static bool IsValidFlowId(const std::string& flowId);
};
