#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

// Calls visit with the path below src/ (with "/" separators) and the text of every C++ source and
// header of the program, for the checks that read the code itself.
inline void ForEachProgramSource(const std::function<void(const std::string&, const std::string&)>& visit)
{
    namespace fs = std::filesystem;
    const fs::path src = fs::path(VESK_SOURCE_DIR) / "src";
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src))
    {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        visit(fs::relative(entry.path(), src).generic_string(), text.str());
    }
}
