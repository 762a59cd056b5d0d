/*
 * Puts options, statistics and lists of file names into the words shown to the user. Small
 * formatters for a mode, a count, the ticked options and the kinds of break feed the larger
 * builders: the report blocks before and after a run, and the two batch questions. The builders
 * only return text, so showing it and acting on the answer are left to the caller. Nothing is kept
 * between calls, but Failure_Text also depends on the exception being handled when it is called.
 */
#include "report_texts.h"

#include "error_box.h"
#include "file_names.h"
#include "text_encoding.h"
#include "translation_run.h"

#include <algorithm>
#include <array>
#include <exception>

namespace zentrova {

namespace {

// Report names of the modes, in the order of TLine_Break_Mode.
const std::array<const char*, 4> Format_Names = {"PC (CR-LF)", "MAC (CR)", "UNIX (LF)",
                                                 "ODD-BALL (LF-CR)"};

// The label brings its own dashes and closing blank. Each report label in these blocks is 18
// characters long, so the values line up in a fixed-width font; pad a new label to the same
// length.
QString Report_Line(const char* label, std::int64_t value) {
  return QString::fromLatin1(label) + QString::number(value);
}

} // namespace

// The enumerator's value is the index into Format_Names, so value 2 gives "UNIX (LF)". Reordering
// TLine_Break_Mode means reordering the table too. A value outside 0 to 3 makes at() throw
// std::out_of_range instead of reading past the array.
QString Format_Name(TLine_Break_Mode mode) {
  return QString::fromLatin1(Format_Names.at(static_cast<std::size_t>(mode)));
}

// The default case serves the PC mode and also a value that has no case, so this does not throw
// where Format_Name would. The result points to a string literal: it stays valid and must not be
// freed.
const char* Break_Name(TLine_Break_Mode mode) {
  switch (mode) {
  case TLine_Break_Mode::Mode_Mac:
    return "CR";
  case TLine_Break_Mode::Mode_UNIX:
    return "LF";
  case TLine_Break_Mode::Mode_Odd_Ball:
    return "LF-CR";
  default:
    return "CR-LF";
  }
}

// The cases must pair modes and kinds exactly as Break_Name does. Row_Of compares this count with
// Line_Breaks to learn whether every break was already of the wanted kind: 12 LF among 12 breaks
// in UNIX mode means that none had to change.
std::int64_t Breaks_Of_Mode(const TTranslation_Statistics& statistics, TLine_Break_Mode mode) {
  switch (mode) {
  case TLine_Break_Mode::Mode_Mac:
    return statistics.Breaks_CR;
  case TLine_Break_Mode::Mode_UNIX:
    return statistics.Breaks_LF;
  case TLine_Break_Mode::Mode_Odd_Ball:
    return statistics.Breaks_LF_CR;
  default:
    return statistics.Breaks_CR_LF;
  }
}

// Only a count of exactly 1 takes the singular, so zero gives "0 files". The words may include a
// verb, as in "file is" and "files are", which keeps the sentences of the questions grammatical.
QString Count_Of(qsizetype count, const char* one, const char* many) {
  return QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(count == 1 ? one : many);
}

// The mode is not part of this text; the questions name it separately through Format_Name. With
// nulls and tabs ticked the result is "Strip Null Characters, Replace Tabs by Blanks".
QString Options_Text(const TTranslation_Options& options) {
  QStringList ticked;
  if (options.Stop_At_Ctrl_Z) {
    ticked << QStringLiteral("Stop at 1st Control-Z");
  }
  if (options.Strip_Nulls) {
    ticked << QStringLiteral("Strip Null Characters");
  }
  if (options.Replace_Tabs_by_Blanks) {
    ticked << QStringLiteral("Replace Tabs by Blanks");
  }
  return ticked.isEmpty() ? QStringLiteral("none") : ticked.join(QStringLiteral(", "));
}

// Kinds that did not occur are dropped, and "(mixed)" is added once two or more remain. With 3
// CR-LF and 12 LF the result is "12 LF, 3 CR-LF (mixed)"; with the 12 LF alone it is "12 LF".
QString Source_Breaks_Text(const TTranslation_Statistics& statistics) {
  struct TKind {
    const char* Name;
    std::int64_t Count;
  };
  // The order of this table decides which kind comes first when counts are equal.
  std::array<TKind, 4> kinds = {{{"CR-LF", statistics.Breaks_CR_LF},
                                 {"LF-CR", statistics.Breaks_LF_CR},
                                 {"CR", statistics.Breaks_CR},
                                 {"LF", statistics.Breaks_LF}}};
  // The sort has to be stable: std::sort may swap equal counts, and 5 CR with 5 LF must read "5
  // CR, 5 LF (mixed)".
  std::stable_sort(kinds.begin(), kinds.end(),
                   [](const TKind& a, const TKind& b) { return a.Count > b.Count; });
  QStringList parts;
  for (const TKind& kind : kinds) {
    if (kind.Count > 0) {
      parts << QString::number(kind.Count) + QLatin1Char(' ') + QString::fromLatin1(kind.Name);
    }
  }
  if (parts.isEmpty()) {
    return QStringLiteral("none");
  }
  QString text = parts.join(QStringLiteral(", "));
  if (parts.size() > 1) {
    text += QStringLiteral(" (mixed)");
  }
  return text;
}

// The paths come as raw bytes and are made displayable here by Readable_Path. Of the options only
// the mode is shown.
QStringList Header_Lines(const QByteArray& source, const QByteArray& target,
                         const TTranslation_Options& options) {
  return {QStringLiteral("READING --------- ") + Readable_Path(source),
          QStringLiteral("WRITING --------- ") + Readable_Path(target),
          QStringLiteral("FORMAT ---------- ") + Format_Name(options.Mode)};
}

// The lines on encoding, trailing bytes, stripped nulls and truncation appear only when they
// apply, so the block's length varies; find a line by its label, not by its position.
QStringList Statistics_Lines(const TTranslation_Statistics& statistics,
                             const TTranslation_Options& options) {
  QStringList lines;
  // UTF-16/32 text is translated in its own encoding; the report says which.
  if (statistics.Encoding != TText_Encoding::Bytes) {
    lines << QStringLiteral("ENCODING -------- ") +
                 QString::fromLatin1(Text_Encoding_Label(statistics.Encoding));
  }
  if (statistics.Trailing_Bytes > 0) {
    lines << Report_Line("TRAILING BYTES -- ", statistics.Trailing_Bytes);
  }
  if (options.Strip_Nulls && statistics.Nulls_Stripped > 0) {
    lines << Report_Line("NULLS STRIPPED -- ", statistics.Nulls_Stripped);
  }
  if (options.Stop_At_Ctrl_Z && statistics.Stopped_At_Ctrl_Z) {
    lines << QStringLiteral("FILE TRUNCATED -- Control-Z Found");
  }
  // These four lines are present even when their values are zero. The empty string at the end
  // separates this block from the next one.
  lines << Report_Line("LINE BREAKS ----- ", statistics.Line_Breaks)
        << QStringLiteral("SOURCE BREAKS --- ") + Source_Breaks_Text(statistics)
        << Report_Line("BYTES READ ------ ", statistics.Bytes_Read)
        << Report_Line("BYTES WRITTEN --- ", statistics.Bytes_Written) << QString();
  return lines;
}

// The paragraphs follow the order replaced, skipped, unreadable, clashing, in_folders,
// overlapping, which is not the order of the parameters. All six lists have the same type, so
// swapped arguments would compile and put files under the wrong reason. An empty list adds no
// paragraph.
QString Batch_Question(qsizetype to_run, const TTranslation_Options& options,
                       const QStringList& replaced, const QStringList& clashing,
                       const QStringList& in_folders, const QStringList& skipped,
                       const QStringList& unreadable, const QStringList& overlapping) {
  QString question =
      QStringLiteral("Translate %1 to %2? %3 written beside its source under the proposed name "
                     "(.NEW, or .TXT for a .NEW file).\n\nOther options: %4.")
          .arg(Count_Of(to_run, "file", "files"), Format_Name(options.Mode),
               to_run == 1 ? QStringLiteral("It is") : QStringLiteral("Each is"),
               Options_Text(options));
  // In the plural text the count is filled in before the names. As the names go in last, a file
  // name containing something like "%2" is not taken for a place marker.
  if (!replaced.isEmpty()) {
    question += replaced.size() == 1
                    ? QStringLiteral("\n\n1 of the new files exists already and will be "
                                     "replaced: %1. \"Skip Existing\" keeps it and leaves its "
                                     "source out.")
                          .arg(First_Few(replaced))
                    : QStringLiteral("\n\n%1 of the new files exist already and will be "
                                     "replaced: %2. \"Skip Existing\" keeps them and leaves "
                                     "their sources out.")
                          .arg(replaced.size())
                          .arg(First_Few(replaced));
  }
  if (!skipped.isEmpty()) {
    question += QStringLiteral("\n\n%1 left alone: %2.")
                    .arg(Count_Of(skipped.size(), "file is", "files are"), First_Few(skipped));
  }
  if (!unreadable.isEmpty()) {
    question += QStringLiteral("\n\n%1 left out, since %2: %3.")
                    .arg(Count_Of(unreadable.size(), "file is", "files are"),
                         unreadable.size() == 1 ? QStringLiteral("it cannot be read")
                                                : QStringLiteral("they cannot be read"),
                         First_Few(unreadable));
  }
  if (!clashing.isEmpty()) {
    question += QStringLiteral("\n\n%1 left out, since %2 would be another file of this "
                               "batch: %3.")
                    .arg(Count_Of(clashing.size(), "file is", "files are"),
                         clashing.size() == 1 ? QStringLiteral("its new file")
                                              : QStringLiteral("their new files"),
                         First_Few(clashing));
  }
  if (!in_folders.isEmpty()) {
    question += QStringLiteral("\n\n%1 left out, since %2: %3.")
                    .arg(Count_Of(in_folders.size(), "file is", "files are"),
                         in_folders.size() == 1
                             ? QStringLiteral("a folder is in the way of its new file")
                             : QStringLiteral("folders are in the way of their new files"),
                         First_Few(in_folders));
  }
  // This paragraph counts folders, where the ones above count files. The verbs change with the
  // number too: "it lies in or holds", "they lie in or hold".
  if (!overlapping.isEmpty()) {
    question += QStringLiteral("\n\n%1 left out, since %2 or %3 another folder of this batch, "
                               "whose files are translated once: %4.")
                    .arg(Count_Of(overlapping.size(), "folder is", "folders are"),
                         overlapping.size() == 1 ? QStringLiteral("it lies in")
                                                 : QStringLiteral("they lie in"),
                         overlapping.size() == 1 ? QStringLiteral("holds") : QStringLiteral("hold"),
                         First_Few(overlapping));
  }
  return question;
}

// Works as Batch_Question does, with a paragraph for each list that is not empty. For two files
// and the PC mode it begins "Replace 2 files in place by their translation to PC (CR-LF)?".
QString In_Place_Question(qsizetype to_change, const TTranslation_Options& options,
                          const QStringList& right, const QStringList& left_out) {
  QString question =
      QStringLiteral("Replace %1 in place by %2 translation to %3? Each is replaced whole or "
                     "not at all, keeping its permissions and links; its old content is not "
                     "kept.\n\nOther options: %4.")
          .arg(Count_Of(to_change, "file", "files"),
               to_change == 1 ? QStringLiteral("its") : QStringLiteral("their"),
               Format_Name(options.Mode), Options_Text(options));
  if (!right.isEmpty()) {
    question += QStringLiteral("\n\n%1 already right and left as %2: %3.")
                    .arg(Count_Of(right.size(), "file is", "files are"),
                         right.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
                         First_Few(right));
  }
  if (!left_out.isEmpty()) {
    question += QStringLiteral("\n\n%1 left out: %2.")
                    .arg(Count_Of(left_out.size(), "file is", "files are"), First_Few(left_out));
  }
  return question;
}

QString Failure_Text(const QString& source, const QString& target) {
  try {
    // Throwing the current exception again lets this one function sort failures by type, so
    // callers need only a general catch. Outside a handler std::current_exception() is null, and
    // rethrowing null is undefined behaviour.
    std::rethrow_exception(std::current_exception());
  } catch (const TIO_Failure& failure) {
    return (failure.About_Source() ? QStringLiteral("Cannot read ") + source
                                   : QStringLiteral("Cannot write ") + target) +
           QStringLiteral(": ") + QString::fromStdString(failure.what());
  } catch (...) {
    // Other exceptions do not say which side failed, so neither file name is used. The exception
    // is still the current one inside this handler, where Current_Failure_Text is called.
    return Current_Failure_Text();
  }
}

} // namespace zentrova
