/*
 * Pins down how CsvDocument turns CSV text into rows, and how its accessors number them. Most
 * parsing checks go through Read, which feeds the same text in as a stream and as a string and
 * requires equal rows. Rows() includes the header line, while GetRowCount and GetCell count from
 * the first data row. ExceptionText turns a thrown error into its message, so that failures can be
 * compared as text.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nodes/data/CsvDocument.h"
#include "support/TempDir.h"

namespace
{
using Rows = std::vector<std::vector<std::string>>;

// Returns the rows of the stream reading; the comparison inside makes each caller also check the
// in-memory reading with the same options.
Rows Read(const std::string& text, CsvDocument::FieldSyntax syntax = CsvDocument::FieldSyntax(),
          CsvDocument::LineFilter filter = CsvDocument::LineFilter())
{
    CsvDocument document("", CsvDocument::HeaderLayout(), syntax, filter);
    std::istringstream stream(text);
    document.ReadCsvStream(stream);
    // Text in memory reads as the same text in a stream.
    CsvDocument fromText("", CsvDocument::HeaderLayout(), syntax, filter);
    fromText.ReadCsvText(text);
    EXPECT_EQ(fromText.Rows(), document.Rows());
    return document.Rows();
}

// Gives the message of a thrown std::exception, or an empty string when nothing was thrown, so a
// check for a message also fails if the action succeeds.
std::string ExceptionText(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "";
}
}

TEST(CsvDocumentTest, ReadsCellsQuotesAndLineEnds)
{
    CsvDocument::FieldSyntax trim;
    trim.trimCells = true;
    CsvDocument::FieldSyntax splitQuotedLines;
    splitQuotedLines.keepQuotedLineBreaks = false;
    struct Case
    {
        std::string input;
        Rows rows;
        // Cases without a third entry use the default syntax, which keeps spaces and lets quoted
        // cells span lines.
        CsvDocument::FieldSyntax syntax = CsvDocument::FieldSyntax();
    };
    // In a quoted cell the outer quotes go and each doubled quote becomes one: six quotes leave
    // four inside, read as two. A quote with no partner, or one inside an unquoted cell, stays as
    // it is. With splitQuotedLines the line break ends the row, so both halves keep their unpaired
    // quotes. The byte-order mark is dropped at the start of the text and kept elsewhere. Trimming
    // comes before unquoting, or the spaces around "a" would hide its quotes.
    const Case cases[] = {
        {"", {}},
        {"a,b", {{"a", "b"}}},
        {"a,b\n", {{"a", "b"}}},
        {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        // Blank lines at the end hold no data; one in the middle is a row.
        {"a,b\n1,2\n\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b\n1,2\n\r\n\n", {{"a", "b"}, {"1", "2"}}},
        {"a\n\nb\n", {{"a"}, {""}, {"b"}}},
        {"x,\"a,b\",y", {{"x", "a,b", "y"}}},
        {"\"a\"\"b\"", {{"a\"b"}}},
        {"\"\"\"\"\"\"", {{"\"\""}}},
        {"\"\"", {{""}}},
        {"\"", {{"\""}}},
        {"ab\"c,d", {{"ab\"c", "d"}}},
        // A line break inside quotes belongs to the cell, CR LF included.
        {"\"a\nb\",c", {{"a\nb", "c"}}},
        {"\"a\r\nb\",c\r\nd,e\r\n", {{"a\r\nb", "c"}, {"d", "e"}}},
        {"\"a\nb\",c", {{"\"a"}, {"b\"", "c"}}, splitQuotedLines},
        {"\xEF\xBB\xBF"
         "a,b",
         {{"a", "b"}}},
        {"a,\xEF\xBB\xBF"
         "b",
         {{"a", "\xEF\xBB\xBF"
                "b"}}},
        {"  \"a\"  ,c", {{"a", "c"}}, trim},
        // Bytes are kept as they are, UTF-8 or not.
        {"\xE9t\xE9,\xFF\n", {{"\xE9t\xE9", "\xFF"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Read(c.input, c.syntax), c.rows);
    }
}

TEST(CsvDocumentTest, LineFiltersDropCommentsAndEmptyLines)
{
    CsvDocument::LineFilter comments;
    comments.dropCommentRows = true;
    EXPECT_EQ(Read("a\n#x,y\nb\n#last", CsvDocument::FieldSyntax(), comments), (Rows{{"a"}, {"b"}}));
    // Comment rows are dropped on request; by default #x is data.
    EXPECT_EQ(Read("a\n#x\n"), (Rows{{"a"}, {"#x"}}));

    CsvDocument::LineFilter empty;
    empty.dropEmptyLines = true;
    // A line holding just CR LF counts as empty too.
    EXPECT_EQ(Read("a\n\n\r\nb", CsvDocument::FieldSyntax(), empty), (Rows{{"a"}, {"b"}}));
}

TEST(CsvDocumentTest, ACellAcrossTheBlockBoundaryReadsAsInOneBlock)
{
    // The quoted cell starts a few bytes before the 65,536-byte mark and ends after it.
    const std::string filler(65530, 'x');
    const std::string text = "h1,h2\n" + filler + ",\"across, \"\"the\"\"\nboundary\"\nlast,row\n";
    const Rows rows = Read(text);
    // The text has four line breaks but gives three rows, since one break sits inside the quotes.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (std::vector<std::string>{filler, "across, \"the\"\nboundary"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"last", "row"}));

    TempDir dir;
    // The constructor reads the file itself and must give the same rows as the stream.
    const CsvDocument fromFile((dir.WriteFile("big.csv", text)).string());
    EXPECT_EQ(fromFile.Rows(), rows);
}

TEST(CsvDocumentTest, AccessorsCountFromTheHeaderAndReportShortRows)
{
    CsvDocument document;
    std::istringstream stream("a,b\n1,2,3\n4\n");
    document.ReadCsvStream(stream);
    EXPECT_EQ(document.GetRowCount(), 2u);
    EXPECT_EQ(document.GetColumnCount(), 2u);
    EXPECT_EQ(document.GetColumnName(1), "b");
    // GetCell takes the column first and then the data row, both from 0, so (1, 0) is the 2 in the
    // line after the header.
    EXPECT_EQ(document.GetCell(1, 0), "2");
    // The message counts data rows from 1, so index 1 is reported as data row 2.
    EXPECT_EQ(ExceptionText([&] { document.GetCell(1, 1); }),
              "data row 2 has 1 cells, fewer than the 2 columns of the header");
    EXPECT_EQ(ExceptionText([&] { document.GetCell(0, 2); }), "invalid vector subscript");
    EXPECT_EQ(ExceptionText([&] { document.GetColumnName(2); }), "invalid vector subscript");

    // Row names in column 0, no header row.
    CsvDocument named("", CsvDocument::HeaderLayout(-1, 0));
    std::istringstream rows("r1,x,y\nr2,z,w\n");
    named.ReadCsvStream(rows);
    EXPECT_EQ(named.GetRowCount(), 2u);
    EXPECT_EQ(named.GetColumnCount(), 2u);
    // With row names in column 0, column indexes start after them: column 1 of r2,z,w is w.
    EXPECT_EQ(named.GetCell(1, 1), "w");
    EXPECT_EQ(ExceptionText([&] { named.GetColumnName(0); }), "column name row index < 0: -1");

    CsvDocument empty;
    EXPECT_EQ(empty.GetRowCount(), 0u);
    EXPECT_EQ(empty.GetColumnCount(), 0u);
}

TEST(CsvDocumentTest, RefusesBadLayoutsAndMissingFiles)
{
    // The lowest valid index is -1, which stands for no such header.
    EXPECT_EQ(ExceptionText([] { CsvDocument::HeaderLayout(-2, -1); }), "invalid column name index -2 < -1");
    EXPECT_EQ(ExceptionText([] { CsvDocument::HeaderLayout(0, -3); }), "invalid row name index -3 < -1");
    TempDir dir;
    const std::string missing = (dir / "missing.csv").string();
    EXPECT_EQ(ExceptionText([&] { CsvDocument document(missing); }), "ios_base::failbit set: iostream stream error");
    // The message alone doesn't fix the type, so the exception class is checked as well.
    EXPECT_THROW(CsvDocument document(missing), std::ios_base::failure);
}
