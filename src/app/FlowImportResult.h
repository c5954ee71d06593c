#pragma once

#include <string>
#include <vector>

// The outcome of previewing or importing a flow archive.
struct FlowImportResult
{
    bool success = false;              // set at the end of an operation: true exactly when errors is empty
    std::string flowName;              // "name" of the archive's flow.json, or the custom name of an import
    std::string version;               // "version" of the archive's flow.json
    std::vector<std::string> files;    // preview: every entry; import: every file written
    std::vector<std::string> errors;   // what made the operation unsuccessful, in order
    std::vector<std::string> warnings; // what did not
};
