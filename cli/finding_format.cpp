/*
 * Turns findings into text for CI and editors; nothing here prints, every function hands its
 * result back to the caller. Line_Break_Findings and Skip_Finding build TFinding values, which
 * Format_Finding or a TFinding_Writer then renders through one line builder per format. The
 * formats without an enclosing document need no state, while SARIF is one JSON document spread
 * over Begin, Finding and End, with First_ tracking the commas between results. One table indexed
 * by the kind's number supplies the ids and also fixes the SARIF rule numbering, so enum, table
 * and output have to agree.
 */
#include "finding_format.h"

#include "cli_text.h"

#include <utility>

namespace zentrova::cli {

namespace {

// The strings are pasted into JSON without escaping, so they must hold no quote, backslash or
// control character.
struct TKind_Info {
  const char* Id;
  const char* Name;  // SARIF's reportingDescriptor.name: PascalCase
  const char* Short; // its shortDescription
};

// Row order must follow TFinding_Kind, because the enum value is the index: Skipped_Binary is 5
// and finds "skipped-binary" in row 5. A new kind needs its row at the same position and a higher
// Finding_Kind_Count; a missing row would still compile, leaving null pointers that End would
// append.
const TKind_Info Kind_Info[Finding_Kind_Count] = {
    {"wrong-line-break", "WrongLineBreak", "A line break of another kind than the one wanted"},
    {"mixed-line-breaks", "MixedLineBreaks", "Line breaks of more than one kind in one file"},
    {"no-final-line-break", "NoFinalLineBreak", "The last line has no line break"},
    {"rules-conflict", "RulesConflict",
     "The project's rules ask for different line breaks for this file"},
    {"byte-order-mark", "ByteOrderMark",
     "A UTF-8 byte-order mark where none is wanted, or none where one is"},
    {"skipped-binary", "SkippedBinary", "Not checked: the file looks binary"},
    {"skipped-wide-text", "SkippedWideText", "Not checked: UTF-16 or UTF-32 text"},
    {"skipped-stray-cr", "SkippedStrayCR", "Not checked: CR bytes that are not line breaks"},
    {"unreadable", "Unreadable", "Not checked: the file or its rules could not be read"},
};

// A value outside the enum falls back to row 0 instead of reading past the table.
const TKind_Info& Info_Of(TFinding_Kind kind) {
  const int index = static_cast<int>(kind);
  return Kind_Info[index >= 0 && index < Finding_Kind_Count ? index : 0];
}

// The message followed by what decided it, as every line of text shows it.
std::string Message_With_Rule(const TFinding& finding) {
  // With a rule: "CR LF, wanted LF (.gitattributes:1)". Without one, no empty parentheses are
  // added.
  return finding.Rule.empty() ? finding.Message : finding.Message + " (" + finding.Rule + ")";
}

// A single pass, so the '%' an escape brings in is not escaped again. "a:b%" becomes "a%3Ab%25" as
// a property but "a:b%25" as data, where ':' and ',' separate nothing.
std::string Github_Escape(std::string_view text, bool property) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
    case '%':
      out += "%25";
      break;
    case '\r':
      out += "%0D";
      break;
    case '\n':
      out += "%0A";
      break;
    case ':':
      out += property ? "%3A" : ":";
      break;
    case ',':
      out += property ? "%2C" : ",";
      break;
    default:
      out += c;
    }
  }
  return out;
}

// The column is left out here even when known; a finding about the whole file shows just its path.
std::string Text_Line(const TFinding& finding) {
  std::string line = Quote_Name(finding.Path);
  if (finding.Line > 0) {
    line += ":" + std::to_string(finding.Line);
  }
  return line + ": " + Message_With_Rule(finding) + "\n";
}

// gcc's own form, which editors and CI problem matchers parse: FILE:LINE:COLUMN: error: ...
// A finding about a whole file has no place, as gcc writes "FILE: warning: ...".
std::string Gcc_Line(const TFinding& finding) {
  std::string line = Quote_Name(finding.Path);
  if (finding.Line > 0) {
    line += ":" + std::to_string(finding.Line);
    // An unknown column (0) is written as 1, so that the line keeps the three-part place that
    // parsers expect.
    line += ":" + std::to_string(finding.Column > 0 ? finding.Column : 1);
  }
  line += Finding_Is_Error(finding.Kind) ? ": error: " : ": warning: ";
  return line + Message_With_Rule(finding) + "\n";
}

// The path is escaped, not passed through Quote_Name: shell quotes would become part of the file
// name, and the escape already keeps a line break from ending the command. Example: "::error
// file=a.txt,line=3,col=5,title=zentrova-cli wrong-line-break::CR LF, wanted LF".
std::string Github_Line(const TFinding& finding) {
  std::string line = Finding_Is_Error(finding.Kind) ? "::error " : "::warning ";
  line += "file=" + Github_Escape_Property(finding.Path);
  if (finding.Line > 0) {
    line += ",line=" + std::to_string(finding.Line);
    if (finding.Column > 0) {
      line += ",col=" + std::to_string(finding.Column);
    }
  }
  line +=
      ",title=" + Github_Escape_Property(std::string("zentrova-cli ") + Info_Of(finding.Kind).Id);
  return line + "::" + Github_Escape_Data(Message_With_Rule(finding)) + "\n";
}

// The --info --json style: keys in a fixed order, the path and texts as Json_String writes
// them, numbers bare.
std::string Json_Line(const TFinding& finding) {
  // Line and column are written even when 0, so each object has the same keys. The rule has its
  // own key and is therefore not appended to the message.
  std::string line = "{\"path\":" + Json_String(finding.Path);
  line += ",\"line\":" + std::to_string(finding.Line);
  line += ",\"column\":" + std::to_string(finding.Column);
  line += std::string(",\"kind\":\"") + Info_Of(finding.Kind).Id + "\"";
  line += Finding_Is_Error(finding.Kind) ? ",\"level\":\"error\"" : ",\"level\":\"warning\"";
  line += ",\"message\":" + Json_String(finding.Message);
  line += ",\"rule\":" + Json_String(finding.Rule) + "}\n";
  return line;
}

std::string Sarif_Result(const TFinding& finding) {
  const std::string& relative =
      finding.Relative_Path.empty() ? finding.Path : finding.Relative_Path;
  std::string result = std::string("{\"ruleId\":\"") + Info_Of(finding.Kind).Id + "\"";
  // The position in the rules array that End writes from Kind_Info, which is why both must keep
  // the enum's order.
  result += ",\"ruleIndex\":" + std::to_string(static_cast<int>(finding.Kind));
  result += Finding_Is_Error(finding.Kind) ? ",\"level\":\"error\"" : ",\"level\":\"warning\"";
  result += ",\"message\":{\"text\":" + Json_String(Message_With_Rule(finding)) + "}";
  // Relative to SRCROOT, which End declares when a base URI was given.
  result += ",\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":" +
            Json_String(Uri_Reference(relative)) + ",\"uriBaseId\":\"SRCROOT\"}";
  if (finding.Line > 0) {
    result += ",\"region\":{\"startLine\":" + std::to_string(finding.Line);
    if (finding.Column > 0) {
      result += ",\"startColumn\":" + std::to_string(finding.Column);
    }
    result += "}";
  }
  // Closes physicalLocation, the location, the locations array and the result, in that order.
  result += "}}]}";
  return result;
}

} // namespace

// Yields at most two findings, the wrong break first. Only the first wrong break is reported,
// however many the file has.
std::vector<TFinding> Line_Break_Findings(const std::string& path, const TLine_Findings& findings,
                                          const TWanted_Breaks& wanted) {
  std::vector<TFinding> list;
  if (const auto wrong = First_Wrong_Break(findings, wanted.Kind)) {
    TFinding finding;
    finding.Path = path;
    finding.Line = wrong->Place.Line;
    finding.Column = wrong->Place.Column;
    const std::string found = Break_Kind_Label(wrong->Kind);
    if (wanted.Kind) {
      finding.Kind = TFinding_Kind::Wrong_Break;
      finding.Message = found + ", wanted " + Break_Kind_Label(*wanted.Kind);
      finding.Rule = wanted.Rule;
    } else {
      // No kind was asked for, so Rule stays empty and the message names the file's own most
      // frequent break as the yardstick.
      finding.Kind = TFinding_Kind::Mixed_Breaks;
      finding.Message = "mixed line breaks: " + found + ", most are " +
                        Break_Kind_Label(Most_Frequent_Break(findings.Counts));
    }
    list.push_back(std::move(finding));
  }
  // Independent of the check above: a file can have both a wrong break and a missing final one.
  // Final_Rule is used because another rule may have asked for this than for the kind.
  if (wanted.Final_Break && findings.Final_Break_Missing) {
    TFinding finding;
    finding.Path = path;
    finding.Line = findings.Last_Line.Line;
    finding.Column = findings.Last_Line.Column;
    finding.Kind = TFinding_Kind::No_Final_Break;
    finding.Message = "no final line break";
    finding.Rule = wanted.Final_Rule;
    list.push_back(std::move(finding));
  }
  return list;
}

TFinding Skip_Finding(const std::string& path, std::optional<TContent_Kind> kind) {
  TFinding finding;
  finding.Path = path;
  // Must come first, since the branches below dereference kind. Line stays 0 in all three cases: a
  // skip concerns the whole file.
  if (!kind) {
    finding.Kind = TFinding_Kind::Skipped_Stray_CR;
    finding.Message = "skipped: CR bytes that are not line breaks";
  } else if (Is_Wide_Text(*kind)) {
    finding.Kind = TFinding_Kind::Skipped_Wide_Text;
    // Indexed by the distance from UTF16_LE, so the order here must match the four consecutive
    // wide kinds of TContent_Kind; a distance of 2 gives "UTF-32LE". Is_Wide_Text is what keeps
    // the index within the array.
    static const char* const names[] = {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"};
    const int index = static_cast<int>(*kind) - static_cast<int>(TContent_Kind::UTF16_LE);
    finding.Message = std::string("skipped: ") + names[index] + " text";
  } else {
    finding.Kind = TFinding_Kind::Skipped_Binary;
    finding.Message = "skipped: binary";
  }
  return finding;
}

const char* Finding_Kind_Id(TFinding_Kind kind) {
  return Info_Of(kind).Id;
}

// Decides the level in the gcc, GitHub, JSON and SARIF output alike. A kind not listed here counts
// as a warning.
bool Finding_Is_Error(TFinding_Kind kind) {
  return kind == TFinding_Kind::Wrong_Break || kind == TFinding_Kind::Mixed_Breaks ||
         kind == TFinding_Kind::No_Final_Break || kind == TFinding_Kind::Rules_Conflict ||
         kind == TFinding_Kind::Byte_Order_Mark;
}

// The match is exact and case-sensitive; on false, format keeps the value it had.
bool Finding_Format_From_Name(std::string_view name, TFinding_Format& format) {
  static const std::pair<std::string_view, TFinding_Format> names[] = {
      {"text", TFinding_Format::Text},
      {"gcc", TFinding_Format::Gcc},
      {"github", TFinding_Format::Github},
      {"sarif", TFinding_Format::Sarif},
      {"json", TFinding_Format::Json}};
  for (const auto& [known, value] : names) {
    if (name == known) {
      format = value;
      return true;
    }
  }
  return false;
}

std::string Format_Finding(const TFinding& finding, TFinding_Format format) {
  switch (format) {
  case TFinding_Format::Text:
    return Text_Line(finding);
  case TFinding_Format::Gcc:
    return Gcc_Line(finding);
  case TFinding_Format::Github:
    return Github_Line(finding);
  case TFinding_Format::Json:
    return Json_Line(finding);
  case TFinding_Format::Sarif:
    return Sarif_Result(finding);
  }
  // Reached only by a value outside the enum, which is shown as plain text.
  return Text_Line(finding);
}

TFinding_Writer::TFinding_Writer(TFinding_Format format, std::string tool_version,
                                 std::string base_uri)
    : Format_(format), Tool_Version_(std::move(tool_version)), Base_Uri_(std::move(base_uri)) {}

// JSON's members have no order: the results come first so that each can be written as it
// is found, and the tool with every rule after them.
std::string TFinding_Writer::Begin() {
  if (Format_ != TFinding_Format::Sarif) {
    return "";
  }
  // Reset here so that the same writer can start another log after End.
  First_ = true;
  return "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\","
         "\"runs\":[{\"results\":[";
}

std::string TFinding_Writer::Finding(const TFinding& finding) {
  if (Format_ != TFinding_Format::Sarif) {
    return Format_Finding(finding, Format_);
  }
  // The separator goes before a result, because the writer cannot know which one will be the last.
  // The first gets "\n", each later one ",\n".
  std::string text = First_ ? "\n" : ",\n";
  First_ = false;
  return text + Sarif_Result(finding);
}

std::string TFinding_Writer::End() {
  if (Format_ != TFinding_Format::Sarif) {
    return "";
  }
  // The leading bracket closes the results array Begin opened, so a run without findings still
  // gives a valid, empty array.
  std::string text = "],\n\"tool\":{\"driver\":{\"name\":\"zentrova-cli\",\"version\":" +
                     Json_String(Tool_Version_) + ",\"rules\":[";
  // Lists every kind, found or not; leaving some out would shift the positions that ruleIndex
  // refers to.
  for (int k = 0; k < Finding_Kind_Count; ++k) {
    const TKind_Info& info = Kind_Info[k];
    text += k == 0 ? "\n" : ",\n";
    text += std::string("{\"id\":\"") + info.Id + "\",\"name\":\"" + info.Name +
            "\",\"shortDescription\":{\"text\":\"" + info.Short +
            "\"},\"defaultConfiguration\":{\"level\":\"" +
            (Finding_Is_Error(static_cast<TFinding_Kind>(k)) ? "error" : "warning") + "\"}}";
  }
  text += "]}}";
  if (!Base_Uri_.empty()) {
    text += ",\n\"originalUriBaseIds\":{\"SRCROOT\":{\"uri\":" + Json_String(Base_Uri_) + "}}";
  }
  // Closes the run, the runs array and the log.
  text += "}]}\n";
  return text;
}

// Works byte by byte, so "é" in UTF-8 (C3 A9) becomes "%C3%A9". '%' is encoded too, so a path must
// pass through only once.
std::string Uri_Reference(std::string_view path) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    // Without the unsigned type, bytes from 0x80 up could be negative and index before the start
    // of digits.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += c;
    } else {
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
    }
  }
  return out;
}

std::string Github_Escape_Data(std::string_view text) {
  return Github_Escape(text, false);
}

std::string Github_Escape_Property(std::string_view text) {
  return Github_Escape(text, true);
}

std::string Folder_File_Uri(std::string_view absolute_folder) {
  std::string path(absolute_folder);
#ifdef _WIN32
  // Must happen before encoding, which would turn each backslash into %5C and lose the folder
  // separators.
  for (char& c : path) {
    if (c == '\\') {
      c = '/';
    }
  }
  // "C:/repo" becomes "/C:/repo", giving the third slash after "file:"; without it the drive would
  // stand where a URI has its host.
  if (!path.empty() && path.front() != '/') {
    path.insert(path.begin(), '/');
  }
#endif
  std::string uri = "file://" + Uri_Reference(path);
#ifdef _WIN32
  // The drive's colon stays a colon: "file:///C:/repo/".
  if (uri.size() >= 11 && uri.compare(9, 3, "%3A") == 0) {
    uri.replace(9, 3, ":");
  }
#endif
  // Relative references replace whatever follows the last '/' of their base, so without this the
  // folder's own name would drop out when they are resolved.
  if (uri.back() != '/') {
    uri += '/';
  }
  return uri;
}

} // namespace zentrova::cli
