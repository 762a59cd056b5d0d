// What the window says of a translation: the report panel's lines and the questions a batch
// asks. Texts only; nothing here reads or writes a file.
#pragma once

#include "line_break_translator.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace zentrova {

// The report's name of mode: "PC (CR-LF)", "MAC (CR)", "UNIX (LF)", "ODD-BALL (LF-CR)".
QString Format_Name(TLine_Break_Mode mode);

// The kind of break mode writes, as the report names it: "CR-LF", "CR", "LF", "LF-CR".
const char* Break_Name(TLine_Break_Mode mode);

// How many breaks of the kind mode writes the source held.
std::int64_t Breaks_Of_Mode(const TTranslation_Statistics& statistics, TLine_Break_Mode mode);

// "1 file" or "2 files": the count with the word in the number it needs.
QString Count_Of(qsizetype count, const char* one, const char* many);

// The options ticked, as the window names them ("Stop at 1st Control-Z, ..."), or "none".
QString Options_Text(const TTranslation_Options& options);

// The breaks of the source by kind, most frequent first ("12 LF, 1 CR (mixed)"); kinds
// equally frequent keep the order CR-LF, LF-CR, CR, LF. "none" for a source without a break.
QString Source_Breaks_Text(const TTranslation_Statistics& statistics);

// The report's block before a single file's run: READING, WRITING and FORMAT.
QStringList Header_Lines(const QByteArray& source, const QByteArray& target,
                         const TTranslation_Options& options);

// The report's block after a single file's run: what it held and what was done, up to the
// empty line that ends the block.
QStringList Statistics_Lines(const TTranslation_Statistics& statistics,
                             const TTranslation_Options& options);

// The question asked before a batch beside its sources runs. to_run files are translated
// with options; replaced names the new files of them that exist already; clashing and
// in_folders name the sources left out because their new file would be another file of the
// batch, or where a folder stands; skipped names the files left alone and unreadable those
// that cannot be read, each with its reason ("logo.png (binary)"); overlapping names the
// folders left out because they lie in or hold another folder of the batch.
QString Batch_Question(qsizetype to_run, const TTranslation_Options& options,
                       const QStringList& replaced, const QStringList& clashing,
                       const QStringList& in_folders, const QStringList& skipped,
                       const QStringList& unreadable, const QStringList& overlapping);

// The question asked before files are replaced in place: to_change files will change, right
// are already right and left as they are, left_out are left out (each with its reason).
QString In_Place_Question(qsizetype to_change, const TTranslation_Options& options,
                          const QStringList& right, const QStringList& left_out);

// The text of the failure now being handled, naming the file it concerns and the side:
// "Cannot read <source>: File access denied", "Cannot write <target>: Disk full". Only
// inside a catch block.
QString Failure_Text(const QString& source, const QString& target);

} // namespace zentrova
