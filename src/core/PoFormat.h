#pragma once

#include <string>

#include "core/LanguageInfo.h"

// The subset of the gettext .po format that translation catalogues use: reading a catalogue into
// a language and its table, writing one back, and the quoted strings of both. Bytes pass through
// unchanged apart from the escapes \" \\ \n \r \t; any other backslash sequence is kept as written.

// Appends the unescaped form of the characters between a quoted string's quotes to out.
void UnescapePoString(const std::string& content, std::string& out);

// The escaped form of a text, to be written between quotes.
std::string EscapePoString(const std::string& text);

// Reads a catalogue text into info and table (pass a fresh info and an empty table). False, with a
// warning, when the text holds neither an entry nor a language code.
bool ReadPoCatalogue(const std::string& text, LanguageInfo& info, TranslationTable& table);

// Writes a catalogue text for a language: a header from info, then every entry of the table.
std::string WritePoCatalogue(const LanguageInfo& info, const TranslationTable& table);
