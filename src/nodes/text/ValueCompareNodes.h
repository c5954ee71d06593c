#pragma once

#include <cstdint>
#include <string>

#include "nodes/text/ComparisonNodeType.h"

// Compares numbers as doubles, equal within 1e-9.
class NumberCompareNodeType : public BuiltinNode<NumberCompareNodeType, ComparisonNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* CompareToDefault() const override { return "0"; }
    std::optional<bool> Compare(const std::string& mode, const std::string& value,
                                const std::string& compareTo) const override;
};

// Compares texts read by the boolean reading rule.
class BooleanCompareNodeType : public BuiltinNode<BooleanCompareNodeType, ComparisonNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* CompareToDefault() const override { return "false"; }
    std::optional<bool> Compare(const std::string& mode, const std::string& value,
                                const std::string& compareTo) const override;
};

// The two date-time comparisons share their modes; each reads its texts as seconds its own way.
class DateTimeComparisonNodeType : public ComparisonNodeType
{
public:
    using ComparisonNodeType::ComparisonNodeType;

protected:
    std::optional<bool> Compare(const std::string& mode, const std::string& value,
                                const std::string& compareTo) const final;
    virtual bool ReadInstant(const std::string& text, int64_t& seconds) const = 0;
};

// Date-times written in ISO 8601: a date, optionally a time after "T" or a space, and optionally
// fractional seconds and a zone ("Z", "+02:00", "-0500"). A time without a zone is local time.
class DateTimeCompareISONodeType : public BuiltinNode<DateTimeCompareISONodeType, DateTimeComparisonNodeType>
{
public:
    static NodeDefinition Definition();

    // Seconds since 1970-01-01T00:00:00Z; false when the text does not read as a date.
    static bool ParseIsoDateTime(const std::string& text, int64_t& seconds);

protected:
    bool ReadInstant(const std::string& text, int64_t& seconds) const override;
};

// Unix timestamps as signed 64-bit integers, compared with no unit assumed.
class DateTimeCompareUnixNodeType : public BuiltinNode<DateTimeCompareUnixNodeType, DateTimeComparisonNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    const char* CompareToDefault() const override { return "0"; }
    bool ReadInstant(const std::string& text, int64_t& seconds) const override;
};
