/*
 * Turns CSV bytes into rows of cells and answers lookups on them. Text and stream input share one
 * path: BeginParse, ParseBytes for each piece, then EndParse, with ParseState carrying a half-read
 * cell from one piece to the next. EndLine stores finished rows in m_Rows, which each read clears
 * first. The getters shift data positions past the header row and name column, so the stored rows
 * keep both. References they return point into m_Rows and end with the next read.
 */
#include "nodes/data/CsvDocument.h"

#include <ios>
#include <stdexcept>

#include "core/RegularFile.h"

namespace
{
constexpr size_t kBlockSize = 65536;

// The stream failures keep the texts users have always seen for them.
class CsvStreamError : public std::ios_base::failure
{
public:
    // The base class may add the error code's message to its own what(), so the text is kept here
    // and returned unchanged.
    explicit CsvStreamError(const std::string& text) : std::ios_base::failure(text), m_Text(text) {}
    const char* what() const noexcept override { return m_Text.c_str(); }

private:
    std::string m_Text;
};

const char kFailBit[] = "ios_base::failbit set: iostream stream error";
const char kBadBit[] = "ios_base::badbit set: iostream stream error";

// The subscript failure keeps the text of the standard library that first reported it.
[[noreturn]] void ThrowSubscript() { throw std::out_of_range("invalid vector subscript"); }

// A fixed ASCII set, independent of the locale; bytes of multi-byte UTF-8 characters never match,
// so trimming cannot cut one apart.
bool IsCsvSpace(char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

size_t AtLeastZero(int64_t value) { return value < 0 ? 0 : static_cast<size_t>(value); }
}

// With -1 as the lowest value, index + 1 is the count of leading rows or columns to skip, and -1
// skips none.
CsvDocument::HeaderLayout::HeaderLayout(int32_t headerRowIndex, int32_t nameColumnIndex)
    : headerRow(headerRowIndex), nameColumn(nameColumnIndex)
{
    if (headerRow < -1)
        throw std::out_of_range("invalid column name index " + std::to_string(headerRow) + " < -1");
    if (nameColumn < -1)
        throw std::out_of_range("invalid row name index " + std::to_string(nameColumn) + " < -1");
}

CsvDocument::FieldSyntax::FieldSyntax(char separatorByte, bool trim, bool keepLineBreaks, bool strip, char quote)
    : separator(separatorByte),
      trimCells(trim),
      keepQuotedLineBreaks(keepLineBreaks),
      stripQuotes(strip),
      quoteByte(quote)
{
}

CsvDocument::LineFilter::LineFilter(bool dropComments, char comment, bool dropEmpty)
    : dropCommentRows(dropComments), commentByte(comment), dropEmptyLines(dropEmpty)
{
}

CsvDocument::CsvDocument(std::string path, HeaderLayout header, FieldSyntax syntax, LineFilter filter)
    : m_Path(std::move(path)), m_Header(header), m_Syntax(syntax), m_Filter(filter)
{
    if (!m_Path.empty())
        ReadCsv();
}

const char* CsvDocument::ReadFailureText(RegularFileFailure failure)
{
    return failure == RegularFileFailure::CannotOpen ? kFailBit : kBadBit;
}

void CsvDocument::ReadCsv()
{
    // A FIFO or device is refused, never waited on; a directory fails as a stream reading it did.
    std::string text;
    // The file is read before ReadCsvText clears the rows, so a failed read leaves the earlier
    // table in place.
    RegularFileFailure failure = RegularFileFailure::None;
    if (!ReadRegularFile(m_Path, kAnyFileSize, text, nullptr, nullptr, &failure))
        throw CsvStreamError(ReadFailureText(failure));
    ReadCsvText(text);
}

void CsvDocument::ReadCsvStream(std::istream& stream)
{
    m_Rows.clear();
    stream.seekg(0, std::ios::end);
    std::streamoff length = stream.tellg();
    // A failed seek or tell sets failbit, which would make the following reads deliver nothing.
    stream.clear();
    stream.seekg(0, std::ios::beg);
    if (length < 0)
    {
        // A stream that cannot seek is read to its end.
        stream.clear();
        length = -1;
    }
    ParseCsv(stream, length);
}

void CsvDocument::ReadCsvText(std::string_view text)
{
    m_Rows.clear();
    ParseState state;
    BeginParse(state);
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    ParseBytes(state, text.data(), text.size());
    EndParse(state);
}

void CsvDocument::ParseCsv(std::istream& stream, std::streamoff length)
{
    std::vector<char> buffer(kBlockSize);
    ParseState state;
    BeginParse(state);
    bool atStart = true;

    // A known length counts down to 0; -1 never changes, so that loop ends when a read delivers no
    // bytes.
    while (length != 0)
    {
        const std::streamsize want = length < 0
                                         ? static_cast<std::streamsize>(kBlockSize)
                                         : static_cast<std::streamsize>(std::min<std::streamoff>(length, kBlockSize));
        stream.read(buffer.data(), want);
        const std::streamsize got = stream.gcount();
        if (stream.bad())
            throw CsvStreamError(kBadBit);
        if (got <= 0)
            break;
        size_t begin = 0;
        if (atStart)
        {
            // The mark counts at the very start alone. The first read stops short of three bytes
            // only if the stream ends there, so a mark is never split between blocks.
            atStart = false;
            if (got >= 3 && static_cast<unsigned char>(buffer[0]) == 0xEF &&
                static_cast<unsigned char>(buffer[1]) == 0xBB && static_cast<unsigned char>(buffer[2]) == 0xBF)
                begin = 3;
        }
        ParseBytes(state, buffer.data() + begin, static_cast<size_t>(got) - begin);
        if (length > 0)
            length -= got;
    }
    EndParse(state);
}

void CsvDocument::BeginParse(ParseState& state)
{
    // A parse that ended in an exception can leave a count behind, which must not add rows to this
    // table.
    m_PendingEmptyLines = 0;
    for (char byte : {m_Syntax.quoteByte, m_Syntax.separator, '\r', '\n'})
        state.special[static_cast<unsigned char>(byte)] = true;
}

void CsvDocument::EndParse(ParseState& state)
{
    // Stores a last line that has no line feed. For "a," the row already holds "a" and the cell is
    // empty, which gives two cells.
    if (!state.row.empty() || !state.cell.empty())
        EndLine(state.cell, state.row, true);
    // Empty lines at the very end (a file ending in blank lines) hold no data.
    m_PendingEmptyLines = 0;
}

void CsvDocument::ParseBytes(ParseState& state, const char* data, size_t size)
{
    std::string& cell = state.cell;
    std::vector<std::string>& row = state.row;
    const char quote = m_Syntax.quoteByte;
    const char* at = data;
    const char* const end = data + size;
    while (at < end)
    {
        // Most bytes only join the cell: they are taken a run at a time.
        const char* run = at;
        while (at < end && !state.special[static_cast<unsigned char>(*at)])
            ++at;
        if (at != run)
            cell.append(run, static_cast<size_t>(at - run));
        if (at == end)
            break;
        const char byte = *at++;
        if (byte == quote)
        {
            // A quote toggles the state only in a cell that began with one, so the quote in 5" is
            // plain text. A doubled quote toggles twice and leaves the state as it was. Quotes
            // stay in the cell until FinishCell.
            bool flips = cell.empty() || cell.front() == quote;
            if (!flips && m_Syntax.trimCells)
            {
                // With trimming on, white space may precede the opening quote: in ' "a,b"' the
                // comma stays in the cell. The scan stops at the first quote, or at the first
                // other byte, which makes this quote plain text.
                flips = true;
                for (char before : cell)
                {
                    if (before == quote)
                        break;
                    if (!IsCsvSpace(before))
                    {
                        flips = false;
                        break;
                    }
                }
            }
            if (flips)
                state.quoted = !state.quoted;
            cell.push_back(byte);
        }
        else if (byte == m_Syntax.separator)
        {
            if (state.quoted)
                cell.push_back(byte);
            else
            {
                row.push_back(FinishCell(cell));
                cell.clear();
            }
        }
        else if (byte == '\r')
        {
            // Outside quotes a CR is dropped, so CR LF ends a line just as LF does, and a lone CR
            // ends none.
            if (m_Syntax.keepQuotedLineBreaks && state.quoted)
                cell.push_back(byte);
        }
        else if (byte == '\n')
        {
            if (m_Syntax.keepQuotedLineBreaks && state.quoted)
                cell.push_back(byte);
            else if (!(m_Filter.dropEmptyLines && row.empty() && cell.empty()))
            {
                EndLine(cell, row, false);
                // When quoted line breaks are not kept, a line feed ends the row even inside
                // quotes; the reset stops an open quote from running into the next line.
                state.quoted = false;
            }
        }
        else
            cell.push_back(byte);
    }
}

void CsvDocument::EndLine(std::string& cell, std::vector<std::string>& row, bool atEnd)
{
    // For "a\n\nb\n\n" the first empty line is counted and stored as one empty cell once b's line
    // ends; the second is still pending at EndParse and is dropped.
    if (!atEnd && row.empty() && cell.empty())
    {
        // Kept back: stored only when a line with content follows.
        ++m_PendingEmptyLines;
        return;
    }
    for (; m_PendingEmptyLines > 0; --m_PendingEmptyLines)
        m_Rows.push_back({std::string()});
    row.push_back(FinishCell(cell));
    const std::string& first = row.front();
    // Tested on the finished cell, so trimming and quote removal come first: with both on, ' "#x"'
    // begins with #.
    const bool comment = m_Filter.dropCommentRows && !first.empty() && first.front() == m_Filter.commentByte;
    // Taken before the move, after which the row's size is unspecified; the clear below makes the
    // row usable again.
    const size_t width = row.size();
    if (!comment)
        m_Rows.push_back(std::move(row));
    row.clear();
    row.reserve(width); // the next line most likely has as many cells
    cell.clear();
}

// Trims before unquoting, so spaces around the quotes go and those inside stay. The cell may be
// moved from, so callers clear it before reuse.
std::string CsvDocument::FinishCell(std::string& cell) const
{
    if (m_Syntax.trimCells)
        cell = Trim(cell);
    const char quote = m_Syntax.quoteByte;
    // The size check keeps a lone quote, which is both first and last byte, from counting as an
    // enclosed cell.
    if (m_Syntax.stripQuotes && cell.size() >= 2 && cell.front() == quote && cell.back() == quote)
        return Unquote(cell);
    return std::move(cell);
}

std::string CsvDocument::Trim(const std::string& cell) const
{
    if (!m_Syntax.trimCells)
        return cell;
    size_t begin = 0;
    size_t end = cell.size();
    while (begin < end && IsCsvSpace(cell[begin]))
        ++begin;
    while (end > begin && IsCsvSpace(cell[end - 1]))
        --end;
    return cell.substr(begin, end - begin);
}

std::string CsvDocument::Unquote(const std::string& cell) const
{
    const char quote = m_Syntax.quoteByte;
    if (!m_Syntax.stripQuotes || cell.size() < 2 || cell.front() != quote || cell.back() != quote)
        return cell;
    std::string result;
    result.reserve(cell.size() - 2);
    const size_t end = cell.size() - 1;
    for (size_t i = 1; i < end; ++i)
    {
        result.push_back(cell[i]);
        // '"a""b"' becomes a"b: the first inner quote is copied and its twin skipped. The bound
        // keeps the closing quote out of a pair.
        if (cell[i] == quote && i + 1 < end && cell[i + 1] == quote)
            ++i;
    }
    return result;
}

size_t CsvDocument::GetRowCount() const
{
    // Five stored rows with the header in row 0 give 4; an empty table gives -1, raised to 0.
    return AtLeastZero(static_cast<int64_t>(m_Rows.size()) - m_Header.headerRow - 1);
}

size_t CsvDocument::GetColumnCount() const
{
    // Without a header row the first stored row sets the width.
    const size_t headerIndex = m_Header.headerRow < 0 ? 0 : static_cast<size_t>(m_Header.headerRow);
    const int64_t cells = headerIndex < m_Rows.size() ? static_cast<int64_t>(m_Rows[headerIndex].size()) : 0;
    return AtLeastZero(cells - m_Header.nameColumn - 1);
}

const std::string& CsvDocument::GetColumnName(size_t column) const
{
    if (m_Header.headerRow < 0)
        throw std::out_of_range("column name row index < 0: " + std::to_string(m_Header.headerRow));
    const size_t rowIndex = static_cast<size_t>(m_Header.headerRow);
    // Widened to 64 bits before adding 1, so the largest int32_t index cannot overflow.
    const size_t cellIndex = column + AtLeastZero(int64_t{m_Header.nameColumn} + 1);
    if (rowIndex >= m_Rows.size() || cellIndex >= m_Rows[rowIndex].size())
        ThrowSubscript();
    return m_Rows[rowIndex][cellIndex];
}

const std::string& CsvDocument::GetCell(size_t column, size_t row) const
{
    const size_t rowIndex = row + AtLeastZero(int64_t{m_Header.headerRow} + 1);
    const size_t cellIndex = column + AtLeastZero(int64_t{m_Header.nameColumn} + 1);
    if (rowIndex >= m_Rows.size())
        ThrowSubscript();
    const std::vector<std::string>& cells = m_Rows[rowIndex];
    if (cellIndex >= cells.size())
    {
        // A column beyond the header is a bad subscript; one within it means this row is short.
        // Cells past the header's width in a longer row can still be read.
        const size_t columns = GetColumnCount();
        if (column >= columns)
            ThrowSubscript();
        throw std::out_of_range("data row " + std::to_string(row + 1) + " has " + std::to_string(cells.size()) +
                                " cells, fewer than the " + std::to_string(columns) + " columns of the header");
    }
    return cells[cellIndex];
}
