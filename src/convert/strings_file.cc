// 17 Beta6 string lines -> 18 new ones: lines 6 to 9, 16 and 17 get new
// texts, line 11 becomes two new lines, the rest are carried over; then a
// single-space line and the block that explains every line to the editor.
#include "convert/text_conversion.h"

namespace {

constexpr int kOldStringLines = 17;

constexpr std::string_view kLine6[] = {"\x1b[08;1H\x1b[64C|03(|07"};
constexpr std::string_view kLine7[] = {"|07of|07"};
constexpr std::string_view kLine8[] = {"|03)"};
constexpr std::string_view kLine9[] = {"|01\xC4"};
constexpr std::string_view kLine11[] = {
    " |03[A]dd Liner, [D]elete Liner, [ENTER]=Exit:",
    "|07Handle Format - |05A|07>nonymous , |05H|07>andle, |05I|07>nitial:",
};
constexpr std::string_view kLine16[] = {"|04No liners to View."};
constexpr std::string_view kLine17[] = {
    "|04SysOp has disabled the arrow keys."};

constexpr LineReplacement kStringReplacements[] = {
    {6, kLine6},   {7, kLine7},   {8, kLine8},   {9, kLine9},
    {11, kLine11}, {16, kLine16}, {17, kLine17},
};

// The single-space line, then the explanation; the misspellings are the
// board's own and stay.
constexpr std::string_view kStringsTrailer[] = {
    " ",
    "[STRINGS]",
    "Line 01: Color Code and Opening Bracket for UserName.",
    "Line 02: Color Code and Closing Bracket for UserName.",
    "Line 03: Color Code for UserName.",
    "Line 04: One-liner Color Code.",
    "Line 05: Background and Foreground Color Code for highlighted UserName.",
    "Line 06  Color Code, Opening Bracket and Color Code for Minimum Index.",
    "Line 07: Color Code for 'OF' and Color Code for Maximum Index.",
    "Line 08: Color Code and Closing Bracket.",
    "Line 09: Last ASCII character that is in your QUOMBARH.*",
    "[INPUT]",
    "Line 10: Lightbar String Navigation.",
    "Line 11: Normal String Navigation.",
    "Line 12: Select Handle Format.",
    "[STATUS BAR]",
    "Line 13: Hit Invalid Key.",
    "Line 14: Handle Format.",
    "Line 15: Enter Oneliner.",
    "Line 16: One-liner Abort.",
    "Line 17: No One-liners.",
    "Line 18: This get displayed if you set your oneliner max <= 10",
    "",
    "  Two new MCI codes: \x1b[x;1H an \x1b[yC.  These codes are used to move "
    "the",
    "cursor to a specified screen position.  They are used in the format",
    "of \x1b[x;1H, where x is a number specifying the screen X position and",
    "\x1b[yC, where y is a number specifying the Y postion.",
    "",
    "   EXAMPLE: Move to screen location 1,1 you would type \x1b[01;1H\x1b[00",
    "   EXAMPLE: Move to screen location 1,2 you would type \x1b[01;1H\x1b[01",
    "",
    "The nn is a number between 00 and 23. (two digits must be used.).",
    "The first 16 colors (00-15) affect the foreground color, and the",
    "last 8 (16-23) affect the background color. The colors are as",
    "follows: (Br = Bright, Dk = Dark)",
    "",
    "             00: Black  08: Dk Grey   16: Black",
    "             01: Blue   09: Br Blue   17: Blue",
    "             02: Green  10: Br Green  18: Green",
    "             03: Cyan   11: Br Cyan   19: Cyan",
    "             04: Red    12: Br Red    20: Red",
    "             05: Purple 13: Br Purple 21: Purple",
    "             06: Brown  14: Yellow    22: Brown",
    "             07: Grey   15: Br White  23: White",
};

// The explanation begins after the single-space line.
constexpr TextConversion kStringsConversion = {
    kOldStringLines, kStringReplacements, kStringsTrailer, 1};

}  // namespace

void UpgradeStringsFile(InputFile& old_file, OutputFile& new_file) {
  ConvertTextFile(old_file, new_file, kStringsConversion);
}

LayoutSeen StringsFileLayout(std::string_view bytes) {
  return TextLayout(bytes, kStringsConversion);
}

std::size_t StringsFileLines() {
  return LinesBeforeAppended(kStringsConversion);
}

bool IsStringsFileUpgraded(std::string_view name) {
  return StringsFileLayout(ReadSmallFile(name)).layout == Layout::kUpgraded;
}

std::string WhyEditedStringsFile(std::string_view name) {
  return StringsFileLayout(ReadSmallFile(name)).why;
}
