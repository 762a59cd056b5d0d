// The findings of a check in the formats CI reads: plain text, gcc's error lines, GitHub
// workflow commands, one SARIF 2.1.0 log, or one JSON object per line.
#pragma once

#include "content_sniff.h"
#include "line_findings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::cli {

// What is wrong with a file, or why it was not checked.
enum class TFinding_Kind : int {
  Wrong_Break = 0,   // a break of another kind than the one wanted
  Mixed_Breaks,      // breaks of several kinds where only consistency is asked for
  No_Final_Break,    // the last line has no break and one is wanted
  Rules_Conflict,    // the project's rules contradict each other for this file
  Byte_Order_Mark,   // a UTF-8 byte-order mark where none is wanted, or none where one is
  Skipped_Binary,    // not checked: binary content
  Skipped_Wide_Text, // not checked: UTF-16/32 text without leave to translate it
  Skipped_Stray_CR,  // not checked: CR bytes that are not line breaks
  Unreadable,        // not checked: the file or its rules could not be read
};

// The number of kinds, for tables over all of them.
inline constexpr int Finding_Kind_Count = 9;

// The rule id of a kind, as SARIF and JSON show it: "wrong-line-break", "mixed-line-breaks",
// "no-final-line-break", "rules-conflict", "byte-order-mark", "skipped-binary",
// "skipped-wide-text", "skipped-stray-cr", "unreadable".
const char* Finding_Kind_Id(TFinding_Kind kind);

// True for the kinds that fail a check (exit status 1): the first five. The others are
// warnings: a file left alone, not a file found wrong.
bool Finding_Is_Error(TFinding_Kind kind);

// One finding about one file.
struct TFinding {
  std::string Path;        // as the text output shows it (relative to the folder given)
  std::int64_t Line = 0;   // 1-based; 0 for a finding about the whole file
  std::int64_t Column = 0; // 1-based code unit within the line; 0 when unknown
  TFinding_Kind Kind = TFinding_Kind::Wrong_Break;
  std::string Message; // e.g. "CR LF, wanted LF" or "no final line break"
  std::string Rule;    // what decided, e.g. ".gitattributes:1"; may be empty
  // The path relative to the folder given with '/' between names, for SARIF's artifact
  // URI; empty: Path.
  std::string Relative_Path;
};

// What a file's breaks should be, and what said so.
struct TWanted_Breaks {
  std::optional<TBreak_Kind> Kind; // empty: only consistent (its own most frequent kind)
  std::string Rule;                // what decided Kind, e.g. ".gitattributes:1"; may be empty
  bool Final_Break = false;        // the last line must end in a break
  std::string Final_Rule;          // what asked for it, e.g. ".editorconfig:3"
};

// The findings of one inspected file: the first break of an unwanted kind (Wrong_Break,
// "CR LF, wanted LF"; Mixed_Breaks when only consistency is wanted, "mixed line breaks: CR
// LF, most are LF"), then a missing final break (No_Final_Break, "no final line break", at the
// last line's end). None for a file that is right.
std::vector<TFinding> Line_Break_Findings(const std::string& path, const TLine_Findings& findings,
                                          const TWanted_Breaks& wanted);

// The finding of a file the content guard left alone: kind the sniff's verdict (Binary or a
// UTF-16/32 kind), or empty for CR bytes that are not line breaks. Skipped_Binary "skipped:
// binary", Skipped_Wide_Text "skipped: UTF-16LE text" and so on, Skipped_Stray_CR "skipped: CR
// bytes that are not line breaks"; no line.
TFinding Skip_Finding(const std::string& path, std::optional<TContent_Kind> kind);

enum class TFinding_Format : int { Text, Gcc, Github, Sarif, Json };

// The format a --format value names: "text", "gcc", "github", "sarif", "json"; false for any
// other name.
bool Finding_Format_From_Name(std::string_view name, TFinding_Format& format);

// Writes findings one at a time, so that a long check shows its first findings at once;
// SARIF's one document is opened by Begin and closed by End. Call Begin, Finding per
// finding, End, and print what each returns in that order.
class TFinding_Writer {
public:
  // tool_version: the program's version for SARIF's driver; base_uri: the folder given, as an
  // absolute file URI ending in '/' ("file:///home/me/repo/"), declared in SARIF as the
  // SRCROOT the artifact URIs are relative to (empty: left undeclared).
  TFinding_Writer(TFinding_Format format, std::string tool_version, std::string base_uri = {});

  // What comes before the first finding ("" but for SARIF).
  std::string Begin();
  // One finding: a line ending in '\n' (for SARIF, one result of the log).
  std::string Finding(const TFinding& finding);
  // What closes the output ("" but for SARIF, whose log is then complete).
  std::string End();

private:
  TFinding_Format Format_;
  std::string Tool_Version_;
  std::string Base_Uri_;
  bool First_ = true;
};

// One finding as a line of the format (SARIF: a result object without a line end).
std::string Format_Finding(const TFinding& finding, TFinding_Format format);

// A path as a relative URI reference: each byte but A-Z, a-z, 0-9, '-', '.', '_', '~' and '/'
// as %XX, so that a ':' or '#' in a name cannot read as a scheme or a fragment.
std::string Uri_Reference(std::string_view path);

// A text escaped as the data of a GitHub workflow command (% CR LF as %25 %0D %0A), or as a
// property value, which also escapes ':' and ',' (%3A, %2C).
std::string Github_Escape_Data(std::string_view text);
std::string Github_Escape_Property(std::string_view text);

// An absolute folder path as the file URI Base_Uri wants: "/home/me/repo" to
// "file:///home/me/repo/"; on Windows "C:\\repo" to "file:///C:/repo/".
std::string Folder_File_Uri(std::string_view absolute_folder);

} // namespace zentrova::cli
