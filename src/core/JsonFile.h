#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/FileLinks.h"

// How much of a JSON file is the document: the whole text (nothing but white space after the
// value), or its first value, what follows it being ignored.
enum class JsonFileText
{
    Whole,
    FirstValue,
};

// Reads a JSON file from outside the program: the file is read with ReadRegularFile (a regular
// file of at most maxBytes, never waiting on a FIFO, links as links says) and parsed through the
// nesting limit, so neither a hostile file's size nor its depth can bring the program down.
// On failure returns false with value unchanged and reason set: the read's reason, or the
// parser's message for bad syntax or too deep a value. notFound tells a plain absence apart.
bool ReadJsonFile(const std::filesystem::path& path, size_t maxBytes, nlohmann::json& value,
                  std::string* reason = nullptr, bool* notFound = nullptr, JsonFileText text = JsonFileText::Whole,
                  FileLinks links = FileLinks::Follow);
