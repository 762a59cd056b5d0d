// The texts zentrova-cli prints: report lines, --info rows, error lines.
#pragma once

#include "content_census.h"
#include "content_sniff.h"
#include "line_break_translator.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::cli {

// The --info verdict of a file: the guard's finding when it fires, else the break verdict.
// "pc", "mac", "unix", "oddball", "mixed", "none", "binary", "utf-16", "utf-32" or
// "stray-cr" (stray_cr: lone CR bytes among other breaks, Holds_Stray_CR).
std::string Verdict_Name(const TContent_Counts& counts, std::optional<TContent_Kind> guarded,
                         bool stray_cr);

// A file name as every line of text shows it: unchanged unless it holds a control byte,
// else quoted for a POSIX shell with $'...' for the control bytes ('a'$'\n''b'), so that
// no name can break a line or forge one.
std::string Quote_Name(std::string_view name);

// The first line of the tab-separated --info output.
std::string Info_Header();

// One --info row: tab-separated, or one JSON object; both end in a newline. wanted is what
// the file should hold ("unix", "pc", "mac", "oddball", "consistent", "skip", "conflict"),
// rule the rule lines that say so (empty for --to, or when none does).
std::string Info_Row(const std::string& path, const TContent_Counts& counts,
                     const std::string& verdict, const std::string& wanted, const std::string& rule,
                     bool json);

// A path for a tab-separated row: backslash, tab, CR and LF as \\, \t, \r, \n, any other
// control byte as \xHH; where backslash separates names (Windows) it stays as it is.
std::string Escape_For_Row(std::string_view path);

// A JSON string literal of a path (quotes included). Valid UTF-8 passes; a byte that is not
// part of valid UTF-8 becomes the lone surrogate \udcXX (XX its value), as Python's
// "surrogateescape" does, so that the name's bytes can be restored.
std::string Json_String(std::string_view path);

// The default report line, saying where the translation went: "a.txt -> a.NEW: 2 line
// breaks written as UNIX (LF)", "a.txt in place: 1 line break written as ..." when target is
// the source itself.
std::string Report_Line(const std::string& source, const std::string& target,
                        const TTranslation_Statistics& statistics,
                        const TTranslation_Options& options);

// The report block of the desktop program, ending in an empty line.
// The report lines after FORMAT that say what a run met besides bytes: "ENCODING -------- "
// and the encoding for UTF-16/32 text, "TRAILING BYTES -- " and their number for a
// truncated last code unit, "BOM REMOVED ----- UTF-8 (EF BB BF)" or "BOM ADDED ------- ..."
// when the byte-order mark option did either; "" for byte text that met none of these.
std::string Encoding_Report_Lines(const TTranslation_Statistics& statistics);

std::string Report_Block(const std::string& source, const std::string& target,
                         const TTranslation_Statistics& statistics,
                         const TTranslation_Options& options);

// Why the guard skips content of this kind, for the warning.
std::string Guard_Reason(TContent_Kind kind);

// Why the guard skips a file with CR bytes that are not line breaks, for the warning.
std::string Stray_CR_Reason();

// The word for a skipped file in the summary of skips: "binary", "UTF-16", "UTF-32", or
// "with stray CR" when kind is empty.
std::string Skip_Label(std::optional<TContent_Kind> kind);

// "236 files skipped: 235 binary, 1 UTF-16; -v lists them\n" from the labels counted in
// the order first met; what is "skipped" or "not checked".
std::string Skip_Summary(const std::vector<std::pair<std::string, std::int64_t>>& labels,
                         const std::string& what);

// "zentrova-cli: PATH: TEXT\n", PATH quoted as Quote_Name does.
std::string Error_Line(const std::string& path, const std::string& text);

} // namespace zentrova::cli
