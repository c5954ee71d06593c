#pragma once

#include <string>
#include <unordered_map>

// One language the user can pick.
struct LanguageInfo
{
    std::string code;
    std::string nativeName;
    std::string englishName;
    std::string revisionDate; // as written in the catalogue, never parsed
    std::string path;         // where the catalogue came from; set by the manager
    bool isDefault = false;   // candidate for the default language; set by the manager
};

// English user-interface text -> its translation. Node-based, so references to stored texts stay
// valid while entries are added.
using TranslationTable = std::unordered_map<std::string, std::string>;
