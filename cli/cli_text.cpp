/*
 * Builds the text zentrova-cli prints: the rows of --info, report lines and blocks, skip reasons
 * and summaries, and error lines. The functions return strings and write nothing themselves; the
 * renderer chooses the stream and the order. They share no changing state, so calls may come in
 * any order. File names pass through one of three encoders on their way out: Escape_For_Row for
 * tab-separated rows, Json_String for JSON, and Quote_Name for messages read by people. The
 * guard's words start in Guard_Name, from which both verdicts and skip labels are derived.
 */
#include "cli_text.h"

#include "batch_path.h"
#include "cli_options.h"
#include "translation_run.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace zentrova::cli {

namespace {

// The guard's name for what it stops: "binary", "utf-16" or "utf-32"; nullptr for text.
const char* Guard_Name(TContent_Kind kind) {
  // Both byte orders share one name, so a summary counts them together. Callers test for nullptr
  // and then fall back to their own wording.
  switch (kind) {
  case TContent_Kind::Binary:
    return "binary";
  case TContent_Kind::UTF16_LE:
  case TContent_Kind::UTF16_BE:
    return "utf-16";
  case TContent_Kind::UTF32_LE:
  case TContent_Kind::UTF32_BE:
    return "utf-32";
  case TContent_Kind::Text:
    break;
  }
  return nullptr;
}

bool Is_Control(char c) {
  // Where char is signed, a byte such as 0xC3 would be negative and pass for a control; as an
  // unsigned value it is 195, so UTF-8 names stay readable.
  const auto value = static_cast<std::uint8_t>(c);
  return value < 0x20 || value == 0x7F;
}

} // namespace

std::string Verdict_Name(const TContent_Counts& counts, std::optional<TContent_Kind> guarded,
                         bool stray_cr) {
  // The order sets the priority: what the guard stopped wins over a stray CR, and that wins over
  // the counted breaks. A guarded kind of Text has no name and falls through to the later tests.
  if (const char* name = guarded ? Guard_Name(*guarded) : nullptr) {
    return name;
  }
  if (stray_cr) {
    return "stray-cr";
  }
  switch (Verdict_Of(counts)) {
  case TLine_Break_Verdict::None:
    return "none";
  case TLine_Break_Verdict::PC:
    return "pc";
  case TLine_Break_Verdict::Mac:
    return "mac";
  case TLine_Break_Verdict::UNIX:
    return "unix";
  case TLine_Break_Verdict::Odd_Ball:
    return "oddball";
  case TLine_Break_Verdict::Mixed:
    return "mixed";
  }
  return "mixed";
}

std::string Info_Header() {
  // The columns must keep the order in which Info_Row writes them: the path, its eight numbers,
  // then encoding, verdict, wanted and rule.
  return "path\tcrlf\tlfcr\tcr\tlf\tnul\tctrl_z\ttab\tbytes\tencoding\tverdict\twanted\trule\n";
}

std::string Info_Row(const std::string& path, const TContent_Counts& counts,
                     const std::string& verdict, const std::string& wanted, const std::string& rule,
                     bool json) {
  // Values and keys are matched by index alone, and the plain row follows the same order under
  // Info_Header. A new count has to go into all three at the same position.
  const std::int64_t values[] = {counts.Breaks_CR_LF, counts.Breaks_LF_CR, counts.Breaks_CR,
                                 counts.Breaks_LF,    counts.Nuls,         counts.Ctrl_Zs,
                                 counts.Tabs,         counts.Bytes};
  static const char* const keys[] = {"crlf", "lfcr", "cr", "lf", "nul", "ctrl_z", "tab", "bytes"};
  std::string row;
  if (json) {
    row = "{\"path\":" + Json_String(path);
    for (std::size_t i = 0; i < std::size(values); ++i) {
      row += ",\"";
      row += keys[i];
      row += "\":" + std::to_string(values[i]);
    }
    row += ",\"encoding\":\"";
    row += Text_Encoding_Name(counts.Encoding);
    // The verdict and wanted texts go in unescaped, so they must be plain words without quotes or
    // backslashes, as those of Verdict_Name are. Only the path and the rule pass through
    // Json_String.
    row += "\",\"verdict\":\"" + verdict + "\",\"wanted\":\"" + wanted +
           "\",\"rule\":" + Json_String(rule) + "}\n";
  } else {
    // Escaping keeps a tab or newline in a name from being taken for the end of a column or row.
    row = Escape_For_Row(path);
    for (const std::int64_t value : values) {
      row += '\t' + std::to_string(value);
    }
    row += '\t';
    row += Text_Encoding_Name(counts.Encoding);
    row += '\t' + verdict + '\t' + wanted + '\t' + Escape_For_Row(rule) + '\n';
  }
  return row;
}

std::string Escape_For_Row(std::string_view path) {
  std::string escaped;
  escaped.reserve(path.size());
  for (const char c : path) {
    switch (c) {
    case '\\':
      // A separator stays itself (Windows): its names hold no control bytes, so no escape
      // is read into one.
      escaped += batch::TPath::Is_Separator(c) ? "\\" : "\\\\";
      break;
    case '\t':
      escaped += "\\t";
      break;
    case '\r':
      escaped += "\\r";
      break;
    case '\n':
      escaped += "\\n";
      break;
    default:
      if (Is_Control(c)) {
        // Two digits are written each time: the byte 0x1B gives 1 and 11, hence \x1b.
        static const char digits[] = "0123456789abcdef";
        escaped += "\\x";
        escaped += digits[static_cast<std::uint8_t>(c) >> 4];
        escaped += digits[static_cast<std::uint8_t>(c) & 0xF];
      } else {
        escaped += c;
      }
    }
  }
  return escaped;
}

std::string Quote_Name(std::string_view name) {
  // A name without control bytes is returned bare, even when it holds blanks or quotes.
  if (std::none_of(name.begin(), name.end(), Is_Control)) {
    return std::string(name);
  }
  // Printable runs go in '...', control runs in $'...': the shell joins adjacent quotes.
  enum { Outside, Plain, Escapes } state = Outside;
  std::string quoted;
  for (const char c : name) {
    if (Is_Control(c)) {
      if (state != Escapes) {
        // From Plain this closes the open quote before starting the escapes. The name a, newline,
        // b becomes 'a'$'\n''b'.
        quoted += state == Plain ? "'$'" : "$'";
        state = Escapes;
      }
      switch (c) {
      case '\n':
        quoted += "\\n";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\r':
        quoted += "\\r";
        break;
      default: {
        const auto value = static_cast<std::uint8_t>(c);
        quoted += '\\';
        // Octal is padded to three digits: 0x1B is 27, giving 0, 3 and 3, hence \033.
        quoted += static_cast<char>('0' + (value >> 6));
        quoted += static_cast<char>('0' + ((value >> 3) & 7));
        quoted += static_cast<char>('0' + (value & 7));
      }
      }
      continue;
    }
    if (state != Plain) {
      quoted += state == Escapes ? "''" : "'";
      state = Plain;
    }
    if (c == '\'') {
      // A quote cannot stand inside '...', so the run is closed, an escaped quote added and a new
      // run opened; the state therefore stays Plain.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  // A control byte was found above, so the loop ran and left one quote open. Both kinds end with
  // the same character.
  quoted += '\'';
  return quoted;
}

namespace {

// Length of the valid UTF-8 sequence at the start of bytes, or 0 (overlong forms,
// surrogates and values past U+10FFFF are not valid).
std::size_t Utf8_Sequence_Length(std::string_view bytes) {
  // Reads the first byte unchecked, so bytes must not be empty; Json_String calls it only while
  // input remains.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  // These limits apply to the second byte alone; later bytes take the full range 0x80 to 0xBF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  // Leads 0xC0 and 0xC1 could only begin overlong forms, so the range starts at 0xC2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would be a
    // surrogate.
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would pass
    // U+10FFFF.
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  // The size is tested first, so a sequence cut off by the end of the name yields 0 without
  // reading past it.
  if (bytes.size() < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) {
      return 0;
    }
  }
  return length;
}

void Append_Unicode_Escape(std::string& out, unsigned value) {
  static const char digits[] = "0123456789abcdef";
  out += "\\u";
  // Writes exactly four digits, highest first, so value must fit in 16 bits; higher bits would be
  // dropped.
  for (int shift = 12; shift >= 0; shift -= 4) {
    out += digits[(value >> static_cast<unsigned>(shift)) & 0xFu];
  }
}

} // namespace

std::string Json_String(std::string_view path) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < path.size()) {
    const auto c = static_cast<std::uint8_t>(path[i]);
    if (c < 0x80) {
      switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          Append_Unicode_Escape(out, c);
        } else {
          out += static_cast<char>(c);
        }
      }
      ++i;
      continue;
    }
    const std::size_t length = Utf8_Sequence_Length(path.substr(i));
    if (length == 0) {
      Append_Unicode_Escape(out, 0xDC00u + c);
      // Only one byte is passed over, so a valid character right after a bad byte is still
      // recognised.
      ++i;
    } else {
      out.append(path.substr(i, length));
      i += length;
    }
  }
  out += '"';
  return out;
}

std::string Report_Line(const std::string& source, const std::string& target,
                        const TTranslation_Statistics& statistics,
                        const TTranslation_Options& options) {
  // A replacement is recognised by equal path strings; the renderer passes the source path as
  // target for it.
  const std::string where = target == source ? " in place" : " -> " + Quote_Name(target);
  return Quote_Name(source) + where + ": " + std::to_string(statistics.Line_Breaks) +
         (statistics.Line_Breaks == 1 ? " line break" : " line breaks") + " written as " +
         Mode_Report_Name(options.Mode) + "\n";
}

std::string Encoding_Report_Lines(const TTranslation_Statistics& statistics) {
  std::string lines;
  if (statistics.Encoding != TText_Encoding::Bytes) {
    lines += std::string("ENCODING -------- ") + Text_Encoding_Label(statistics.Encoding) + "\n";
  }
  if (statistics.Trailing_Bytes > 0) {
    lines += "TRAILING BYTES -- " + std::to_string(statistics.Trailing_Bytes) + "\n";
  }
  if (statistics.BOM_Removed) {
    lines += "BOM REMOVED ----- UTF-8 (EF BB BF)\n";
  }
  if (statistics.BOM_Added) {
    lines += "BOM ADDED ------- UTF-8 (EF BB BF)\n";
  }
  return lines;
}

std::string Report_Block(const std::string& source, const std::string& target,
                         const TTranslation_Statistics& statistics,
                         const TTranslation_Options& options) {
  std::string block = "READING --------- " + Quote_Name(source) + "\n";
  block += "WRITING --------- " + Quote_Name(target) + "\n";
  block += std::string("FORMAT ---------- ") + Mode_Report_Name(options.Mode) + "\n";
  block += Encoding_Report_Lines(statistics);
  if (options.Strip_Nulls && statistics.Nulls_Stripped > 0) {
    block += "NULLS STRIPPED -- " + std::to_string(statistics.Nulls_Stripped) + "\n";
  }
  if (options.Stop_At_Ctrl_Z && statistics.Stopped_At_Ctrl_Z) {
    block += "FILE TRUNCATED -- Control-Z Found\n";
  }
  block += "LINE BREAKS ----- " + std::to_string(statistics.Line_Breaks) + "\n";
  block += "BYTES READ ------ " + std::to_string(statistics.Bytes_Read) + "\n";
  block += "BYTES WRITTEN --- " + std::to_string(statistics.Bytes_Written) + "\n";
  // The empty line separates the blocks of successive files.
  block += "\n";
  return block;
}

std::string Guard_Reason(TContent_Kind kind) {
  std::string what;
  switch (kind) {
  case TContent_Kind::Binary:
    what = "binary (a NUL byte in its first 64 KiB)";
    break;
  case TContent_Kind::UTF16_LE:
    what = "UTF-16LE text";
    break;
  case TContent_Kind::UTF16_BE:
    what = "UTF-16BE text";
    break;
  case TContent_Kind::UTF32_LE:
    what = "UTF-32LE text";
    break;
  case TContent_Kind::UTF32_BE:
    what = "UTF-32BE text";
    break;
  case TContent_Kind::Text:
    what = "text";
    break;
  }
  return "skipped, looks like " + what +
         "; translating it byte by byte would corrupt it (-f translates it anyway)";
}

std::string Stray_CR_Reason() {
  // For --check the renderer cuts off the first nine characters, "skipped, ", and puts "not
  // checked, " in front, so this opening must keep its exact length.
  return "skipped, holds CR bytes that are not line breaks (-f translates them as breaks)";
}

std::string Skip_Label(std::optional<TContent_Kind> kind) {
  // No kind at all means that stray CRs stopped the file.
  const char* name = kind ? Guard_Name(*kind) : nullptr;
  if (name == nullptr) {
    return "with stray CR";
  }
  std::string label = name;
  // Encoding names are shown in capitals, utf-16 as UTF-16, while "binary" stays an ordinary word.
  if (label != "binary") {
    for (char& c : label) {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return label;
}

std::string Skip_Summary(const std::vector<std::pair<std::string, std::int64_t>>& labels,
                         const std::string& what) {
  // Labels keep the order given. With 2 binary and 1 UTF-16 and "skipped", the result is "3 files
  // skipped: 2 binary, 1 UTF-16; -v lists them".
  std::int64_t total = 0;
  std::string parts;
  for (const auto& [label, count] : labels) {
    total += count;
    parts += (parts.empty() ? "" : ", ") + std::to_string(count) + " " + label;
  }
  return std::to_string(total) + (total == 1 ? " file " : " files ") + what + ": " + parts +
         (total == 1 ? "; -v lists it\n" : "; -v lists them\n");
}

std::string Error_Line(const std::string& path, const std::string& text) {
  // Only the path is quoted; text goes in as it is, and the newline is added here, so text should
  // not end with one.
  return "zentrova-cli: " + Quote_Name(path) + ": " + text + "\n";
}

} // namespace zentrova::cli
