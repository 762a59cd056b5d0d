/*
 * Turns the outcome of one file or folder in a batch into a row of the result list: what it held,
 * what it became, the kind of outcome and the reason in words. Row_Of does the work: it deals with
 * cancellation first, then chooses by the event's Reason, passing refusals to Refusal_Text for the
 * wording and to Is_Clash for the kind. Paths arrive as byte strings and pass through Shown_Path
 * or Shown_Name before they are displayed. No state is kept between rows.
 */
#include "result_rows.h"

#include "batch_plan.h"
#include "file_names.h"
#include "report_texts.h"
#include "text_encoding.h"

namespace zentrova {

namespace {

// Why the run refused a file, in the window's words (the run layer's text names the
// command line's options).
QString Refusal_Text(const batch::TBatch_Event& outcome, const QString& text) {
  using batch::TRefusal;
  // An event without a Target falls back to the path that failed, so the messages about a new file
  // still have a name to show.
  const QString target = Shown_Name(outcome.Target.empty() ? outcome.Failing_Path : outcome.Target);
  const QString other = Shown_Name(outcome.Other);
  switch (outcome.Refusal) {
  case TRefusal::Folder:
    return QStringLiteral("is a folder");
  case TRefusal::Not_Regular:
    return QStringLiteral("not a regular file (a FIFO, a device or a socket)");
  case TRefusal::Folder_Overlap:
    return QStringLiteral("lies in or holds a folder chosen before it; each file is translated "
                          "once");
  case TRefusal::Git_List:
    return QStringLiteral("git cannot list what it sees in this folder: ") + text;
  case TRefusal::Walk_Entry:
    return QStringLiteral("cannot read this folder: ") + text;
  // Here the failing path is preferred and Target is the fallback, the reverse of the choice made
  // for target above.
  case TRefusal::Target_Exists:
    return Shown_Name(outcome.Failing_Path.empty() ? outcome.Target : outcome.Failing_Path) +
           QStringLiteral(" exists, kept");
  case TRefusal::Target_Is_Folder:
    return QStringLiteral("a folder stands at %1").arg(target);
  case TRefusal::Target_Not_Regular:
    return QStringLiteral("%1 is a link or a special file, kept").arg(target);
  case TRefusal::Target_Is_Source:
    return QStringLiteral("its new file %1 is also a source of this batch").arg(target);
  case TRefusal::Target_Taken:
    return QStringLiteral("its new file %1 is also the new file of %2").arg(target, other);
  case TRefusal::Target_Of_Other:
    return QStringLiteral("it is the new file of %1 in this batch; not read").arg(other);
  // Without a specific refusal the event's own text is returned. The switch has no default, so
  // compilers that check enum switches can warn when a new TRefusal lacks a case.
  case TRefusal::None:
    break;
  }
  return text;
}

} // namespace

// The bytes are handed on undecoded; turning them into text is left to Readable_Path.
QString Shown_Path(const std::string& path) {
  return Readable_Path(QByteArray::fromStdString(path));
}

QString Shown_Name(const std::string& path) {
  return Readable_Name(QByteArray::fromStdString(path));
}

// Refusal is looked at only when Reason is Refused. A new file that exists already, or a folder in
// its place, is not a clash: those obstacles were there apart from the batch.
bool Is_Clash(const batch::TBatch_Event& outcome) {
  using batch::TRefusal;
  return outcome.Reason == batch::TReason::Done_Already ||
         (outcome.Reason == batch::TReason::Refused &&
          (outcome.Refusal == TRefusal::Target_Is_Source ||
           outcome.Refusal == TRefusal::Target_Taken ||
           outcome.Refusal == TRefusal::Target_Of_Other));
}

// The options must be those the run used, since the mode, Control-Z and tab settings decide how
// the statistics are read. Cases that do not set Holds or Becomes leave them as TResult_Row starts
// them.
TResult_Row Row_Of(const batch::TBatch_Event& outcome, const TTranslation_Options& options,
                   bool in_place) {
  using batch::TReason;
  TResult_Row row;
  row.File = Shown_Path(outcome.Path);
  const QString text = QString::fromStdString(outcome.Text);
  // In place there is no separate new file, so the text says "it". Otherwise the event's target is
  // named or, if it has none, the name that Proposed_Target derives from the source.
  const QString target_name = in_place ? QStringLiteral("it")
                              : outcome.Target.empty()
                                  ? Shown_Name(batch::Proposed_Target(outcome.Path))
                                  : Shown_Name(outcome.Target);
  // This comes before the switch, so a cancelled file is shown as cancelled whatever its Reason
  // holds.
  if (outcome.Cancelled) {
    row.Kind = TOutcome_Kind::Cancelled;
    row.Reason = QStringLiteral("after %1 bytes, %2 left as it was")
                     .arg(outcome.Statistics.Bytes_Read)
                     .arg(target_name);
    return row;
  }
  switch (outcome.Reason) {
  case TReason::Translated: {
    const TTranslation_Statistics& statistics = outcome.Statistics;
    row.Holds = Source_Breaks_Text(statistics);
    if (statistics.Encoding != TText_Encoding::Bytes) {
      row.Holds = QString::fromLatin1(Text_Encoding_Label(statistics.Encoding)) +
                  QStringLiteral(", ") + row.Holds;
    }
    row.Becomes = (in_place ? QStringLiteral("in place") : target_name) + QStringLiteral(": ") +
                  QString::number(statistics.Line_Breaks) + QLatin1Char(' ') +
                  QString::fromLatin1(Break_Name(options.Mode));
    // Tested first, so that a file cut at Control-Z is not called already right even if its counts
    // would pass the next test.
    if (options.Stop_At_Ctrl_Z && statistics.Stopped_At_Ctrl_Z) {
      row.Kind = TOutcome_Kind::Cut_Short;
      row.Reason = QStringLiteral("%1 of %2 bytes written")
                       .arg(statistics.Bytes_Written)
                       .arg(Regular_File_Size(QByteArray::fromStdString(outcome.Path)));
    } else if (statistics.Bytes_Written == statistics.Bytes_Read &&
               Breaks_Of_Mode(statistics, options.Mode) == statistics.Line_Breaks &&
               statistics.Nulls_Stripped == 0 && !options.Replace_Tabs_by_Blanks) {
      // Tabs replaced keep the size, so a copy with that option is never called unchanged.
      row.Kind = TOutcome_Kind::Already_Right;
    } else {
      // Equal sizes alone do not prove a plain copy, since CR to LF keeps the size. In UNIX mode
      // 100 bytes in and out with 12 LF of 12 breaks is already right, but with 7 LF and 5 CR it
      // ends here.
      row.Kind = TOutcome_Kind::Translated;
    }
    break;
  }
  // Both reasons give the same row, and the statistics are not consulted.
  case TReason::Unchanged:
  case TReason::Checked_Right:
    row.Kind = TOutcome_Kind::Already_Right;
    row.Reason = QStringLiteral("left as it was");
    break;
  case TReason::Guard_Binary:
    row.Holds = QStringLiteral("binary");
    row.Kind = TOutcome_Kind::Skipped;
    // An empty Guard_Format means that a NUL byte gave the file away; otherwise it names the
    // format whose beginning was recognised.
    row.Reason = outcome.Guard_Format.empty()
                     ? QStringLiteral("binary (a NUL byte in its first 64 KiB)")
                     : QStringLiteral("binary (it begins as a %1 file does)")
                           .arg(QString::fromStdString(outcome.Guard_Format));
    break;
  case TReason::Guard_Stray_CR:
    row.Holds = QStringLiteral("CR bytes that are not line breaks");
    row.Kind = TOutcome_Kind::Skipped;
    row.Reason = QStringLiteral("holds CR bytes that are not line breaks");
    break;
  case TReason::Rule_Skip: {
    const QString rule = QString::fromStdString(outcome.Rule.Rule);
    row.Kind = TOutcome_Kind::Skipped;
    switch (outcome.Rule.Skip) {
    case rules::TSkip::Skip_Worktree:
    case rules::TSkip::Assume_Unchanged:
      // The user told git to leave the file as it is; what it holds is not looked at.
      row.Reason = QStringLiteral("left alone by git (%1)").arg(rule);
      break;
    case rules::TSkip::Text_Unset:
      row.Holds = QStringLiteral("not text");
      row.Reason = QStringLiteral("marked -text by %1").arg(rule);
      break;
    case rules::TSkip::Binary_Content:
      row.Holds = QStringLiteral("binary");
      row.Reason = QStringLiteral("binary to git by %1").arg(rule);
      break;
    default:
      row.Holds = QStringLiteral("binary");
      row.Reason = QStringLiteral("marked binary by %1").arg(rule);
      break;
    }
    // The breaks above leave only the inner switch. Without this one, control would run on into
    // Rule_Conflict and overwrite the reason.
    break;
  }
  case TReason::Rule_Conflict:
    row.Kind = TOutcome_Kind::Skipped;
    row.Reason = QStringLiteral("rules disagree: %1 and %2")
                     .arg(QString::fromStdString(outcome.Rule.Rule),
                          QString::fromStdString(outcome.Rule.Other_Rule));
    break;
  case TReason::Done_Already:
    row.Kind = TOutcome_Kind::Skipped;
    row.Reason = QStringLiteral("same file as %1, translated once").arg(Shown_Path(outcome.Other));
    break;
  case TReason::Refused:
    // Obstacles around the new file and repeated work count as skipped. What remains is failed: a
    // folder, a source that is not a regular file, git or folder listing errors, and refusals
    // without a kind. A new TRefusal counts as failed until it is added here or to Is_Clash.
    row.Kind = Is_Clash(outcome) || outcome.Refusal == batch::TRefusal::Target_Exists ||
                       outcome.Refusal == batch::TRefusal::Target_Is_Folder ||
                       outcome.Refusal == batch::TRefusal::Target_Not_Regular ||
                       outcome.Refusal == batch::TRefusal::Folder_Overlap
                   ? TOutcome_Kind::Skipped
                   : TOutcome_Kind::Failed;
    row.Reason = Refusal_Text(outcome, text);
    break;
  case TReason::Failed:
    row.Kind = TOutcome_Kind::Failed;
    // Beside the source, the failing path tells the side: empty or equal to the source means
    // reading, another path means writing. In place the text does not say which side failed.
    row.Reason = in_place ? QStringLiteral("cannot translate it: ") + text
                 : outcome.Failing_Path.empty() || outcome.Failing_Path == outcome.Path
                     ? QStringLiteral("cannot read it: ") + text
                     : QStringLiteral("cannot write ") + Shown_Name(outcome.Failing_Path) +
                           QStringLiteral(": ") + text;
    break;
  case TReason::Rule_Error:
    row.Kind = TOutcome_Kind::Failed;
    row.Reason = text;
    break;
  // A reason without a case of its own is shown as a failure with the event's text, so it does not
  // pass for a success.
  default:
    row.Kind = TOutcome_Kind::Failed;
    row.Reason = text;
    break;
  }
  return row;
}

} // namespace zentrova
