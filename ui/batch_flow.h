// A batch in the window: many files or folders planned, asked about, translated beside their
// sources or in place through the run layer, each file's row in the results, a summary at
// the end.
#pragma once

#include "line_break_translator.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QWidget;

namespace zentrova {

class TBatch_Runner;
class TResults_Table;

// What a batch needs of the window it runs in.
class TBatch_Window {
public:
  // The parent of the batch's boxes.
  virtual QWidget& Box_Parent() = 0;
  // A run begins: input is held back but for Cancel and Esc, the gauge replaces the
  // buttons (with quiet, only once the run has gone on for a moment, so that a quick look at
  // a few files does not flicker).
  virtual void Begin_Run(bool quiet) = 0;
  // The run has ended: the buttons are back.
  virtual void End_Run() = 0;
  // Adds one line at the end of the report panel.
  virtual void Append_Report_Line(const QString& text) = 0;
  // Brings the results table to the front.
  virtual void Show_Results() = 0;

protected:
  ~TBatch_Window() = default;
};

// One batch at a time; the window, runner and results must outlive it.
class TBatch_Flow {
public:
  TBatch_Flow(TBatch_Window& window, TBatch_Runner& runner, TResults_Table& results);

  // Translates sources (absolute paths of files and folders, the files below a folder
  // walked as zentrova-cli -r walks them, with the same guards and project rules) with
  // options. The walk and a first look at each file come first, on the runner, so that
  // the question names what will be replaced and left alone; a No leaves everything as it
  // was. Beside their sources (.NEW) by default, or in place as the question offers. Ends
  // with the report's block and the summary box. Refuses in an error box a batch without a
  // file.
  void Translate(const QList<QByteArray>& sources, const TTranslation_Options& options);

private:
  void Translate_In_Place(const QList<QByteArray>& sources, const TTranslation_Options& options,
                          qsizetype files);
  void Finish(const QString& where, const TTranslation_Options& options, qsizetype total);
  void Append_Report(const QString& header, qsizetype total);

  TBatch_Window& Window_;
  TBatch_Runner& Runner_;
  TResults_Table& Results_;
};

} // namespace zentrova
