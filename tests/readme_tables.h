// The README's tables as the tests read them: each a heading, its columns
// and its rows, one Markdown line a row. A row's first cell names what the
// SysOp sees, as patterns in code spans: `QUOMBAR.xxx` is one of the live
// names, `QUOMBAR.xx6` a backup's, `QUOMBAR.xx$` a temporary file's (each
// in any case, as the directory names it), and `...` any text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct DocumentedTable {
  std::string heading;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;  // cells trimmed, as written
};

// The first table after the README's heading `heading` ("## heading" or at
// any other level) and before the next heading. A heading or a table not
// found fails the test, and gives an empty table.
DocumentedTable ReadmeTable(std::string_view heading);

// The lines after `first_line` in the README's fenced code block that
// begins with it, up to the fence that ends it, each with its LF. A block
// not found fails the test, and gives "".
std::string ReadmeCodeBlockAfter(std::string_view first_line);

// The texts of the code spans of a Markdown cell, in order.
std::vector<std::string> CodeSpans(std::string_view cell);

// A cell as plain text: code spans without their backquotes, links as their
// words.
std::string PlainText(std::string_view cell);

// The lines a row's first cell stands for: its first code span; each further
// span that begins with the same word, whole; and each further span that is
// a name alone (`QUOMBAR.xx6`), the first with its first name replaced by it.
// A cell without a code span stands for no line.
std::vector<std::string> RowPatterns(std::string_view first_cell);

// Whether `line` is all of what `pattern` says.
bool MatchesPattern(std::string_view pattern, std::string_view line);

// The first row of `table` one of whose patterns matches `line`, or -1.
int RowMatching(const DocumentedTable& table, std::string_view line);

// The row whose first cell is `key` exactly, or -1.
int RowKeyed(const DocumentedTable& table, std::string_view key);

// Every row of `table` has one of `keys` as its first cell and every key is
// the first cell of a row: the link between each row and the case that
// provokes it. A row or a key on one side only fails the test.
void ExpectRowsAreKeys(const DocumentedTable& table,
                       const std::vector<std::string>& keys);
