#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "core/RegularFile.h"

// A CSV table read in one pass, in 64 KiB blocks: every line becomes a row of text cells, the
// header row holds the column names. Cells are bytes as they stand in the input; only a leading
// UTF-8 byte-order mark is skipped. A plain value object: no lock, no logging, every failure is
// a thrown standard exception.
class CsvDocument
{
public:
    struct HeaderLayout
    {
        // -1 for "none"; anything below -1 throws std::out_of_range.
        HeaderLayout(int32_t headerRow = 0, int32_t nameColumn = -1);
        int32_t headerRow;  // the row that holds the column names
        int32_t nameColumn; // the column that holds the row names
    };

    struct FieldSyntax
    {
        FieldSyntax(char separator = ',', bool trimCells = false, bool keepQuotedLineBreaks = true,
                    bool stripQuotes = true, char quoteByte = '"');
        char separator;
        bool trimCells;            // strip white space at both ends of each cell
        bool keepQuotedLineBreaks; // a CR or LF inside quotes belongs to the cell
        bool stripQuotes;          // remove enclosing quotes and undouble inner ones
        char quoteByte;
    };

    struct LineFilter
    {
        LineFilter(bool dropComments = false, char comment = '#', bool dropEmpty = false);
        bool dropCommentRows; // rows whose first cell begins with commentByte
        char commentByte;
        bool dropEmptyLines; // lines that hold no byte at all
    };

    // Reads the file at once when the path is not empty.
    explicit CsvDocument(std::string path = std::string(), HeaderLayout header = HeaderLayout(),
                         FieldSyntax syntax = FieldSyntax(), LineFilter filter = LineFilter());

    // Reads the file named by the path, which must be a regular file. One that cannot be opened
    // throws "ios_base::failbit set: iostream stream error"; one that is no regular file (a
    // directory, a FIFO) or fails while it is read throws "ios_base::badbit set: iostream stream error".
    void ReadCsv();
    // The text ReadCsv throws for a file that fails to read in this way.
    static const char* ReadFailureText(RegularFileFailure failure);
    // Replaces the content with what the stream holds from its start to its end.
    void ReadCsvStream(std::istream& stream);
    // Replaces the content with the table the text holds.
    void ReadCsvText(std::string_view text);

    size_t GetRowCount() const;    // data rows, after the header row
    size_t GetColumnCount() const; // the header row's width, without the name column
    const std::string& GetColumnName(size_t column) const;
    // A data row shorter than the header throws std::out_of_range naming the row and its width.
    const std::string& GetCell(size_t column, size_t row) const;

    const std::vector<std::vector<std::string>>& Rows() const { return m_Rows; }

private:
    // The parser between blocks: the cell and row being read, whether inside quotes, and which
    // bytes end a run of plain cell bytes.
    struct ParseState
    {
        std::string cell;
        std::vector<std::string> row;
        bool quoted = false;
        bool special[256] = {};
    };

    void BeginParse(ParseState& state);
    void ParseBytes(ParseState& state, const char* data, size_t size);
    void EndParse(ParseState& state);
    void ParseCsv(std::istream& stream, std::streamoff length);
    void EndLine(std::string& cell, std::vector<std::string>& row, bool atEnd);
    std::string FinishCell(std::string& cell) const;
    std::string Trim(const std::string& cell) const;
    std::string Unquote(const std::string& cell) const;

    std::string m_Path;
    HeaderLayout m_Header;
    FieldSyntax m_Syntax;
    LineFilter m_Filter;
    std::vector<std::vector<std::string>> m_Rows;
    size_t m_PendingEmptyLines = 0; // empty lines seen but not stored yet: at the end they are dropped
};
