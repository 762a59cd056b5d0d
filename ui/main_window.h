// The main window: mode choice, options, report panel, gauge and the three commands.
#pragma once

#include "batch_flow.h"
#include "batch_runner.h"
#include "line_break_translator.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QSettings;

namespace Ui {
class TForm_Main;
}

namespace zentrova {

class TForm_About;
class TFile_Dialog;
class TRun_Input_Filter;

// The program's one main window. Its components carry their member names as object names
// (RadioGroup_Line_Break_Mode, CheckBox_Strip_Nulls, Memo_Main, Gauge_Main, OpenDialog1, ...).
class TForm_Main : public QWidget, private TBatch_Window {
  Q_OBJECT

public:
  // form_about is shown by the About button. settings, when given, keeps the mode chosen
  // and the window's size: the window starts with them and writes each change of mode at
  // once, the size when it closes. The options that change bytes always start unticked
  // (and are removed from settings written by older versions). Without settings every
  // start shows PC at the default size. Both must outlive this window.
  explicit TForm_Main(TForm_About& form_about, QSettings* settings = nullptr,
                      QWidget* parent = nullptr);
  ~TForm_Main() override;

  // Closes the window, which ends the program.
  void BitBtn_CloseClick();
  // Shows the About window modally; returns when it is closed.
  void BitBtn_AboutClick();
  // The Translate command: asks for one source or several, or (Open Folder) for folders,
  // then translates as Open_Files does. A failure is shown in the error box.
  void BitBtn_TranslateClick();
  // Stops the run under way after the block in hand; its target stays as it was.
  void PushButton_CancelClick();

  // Adds one line at the end of the report panel and scrolls it into view.
  void Append_Report_Line(const QString& text) override;

  // Translates files given by path, as the file system's bytes (relative ones against the
  // current folder), as if they had been chosen in the open dialog: one file through the
  // save dialog, several (or any folder, walked for the files below it) as a batch beside
  // their sources or in place. A path that is missing or neither a regular file nor a
  // folder is refused in the error box and nothing is translated. During a command (a run,
  // a dialog, a box) the paths wait, and are taken once the window is idle.
  void Open_Files(const QList<QByteArray>& paths);
  // Treats the command line's arguments after the program's name, as argv's bytes (Qt's
  // own options already taken out by the application), as files given to Open_Files once
  // the event loop runs. A first "--" is dropped, so that names starting with "-" can follow.
  void Open_Command_Line(const QList<QByteArray>& arguments);

  // Translates source into target with the window's options, reporting as the Translate
  // command does once its dialogs are answered, without asking anything. A failure is shown
  // in the error box. Does nothing during a run. For the translation to be driven without
  // dialogs (benchmarks).
  void Translate_File(const QString& source, const QString& target);

  // True while a translation runs.
  bool Running() const { return Running_; }

protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void FormCreate();
  void Translate();
  bool Refuse_Unusable(const QList<QByteArray>& sources);
  void Translate_Sources(const QList<QByteArray>& sources);
  void Translate_One(const QByteArray& source);
  void Translate_Paths(const QByteArray& source, const QByteArray& target);
  void Request_Cancel();
  QWidget& Box_Parent() override;
  void Show_Results() override;
  bool Ask_To_Cancel();
  void Lay_Out();
  TTranslation_Options Chosen_Options() const;
  void Restore_Choice();
  void Store_Choice();
  TTranslation_Statistics Run_File(const QByteArray& source, const QByteArray& target,
                                   const TTranslation_Options& options, std::int64_t& bytes_read);
  void Begin_Run(bool quiet) override;
  void End_Run() override;
  void Show_Run_Controls();
  void Show_Progress(std::int32_t percent);
  void Set_Buttons_Visible(bool visible);

  std::unique_ptr<Ui::TForm_Main> Ui_;
  TForm_About& Form_About_;
  QSettings* Settings_;
  QButtonGroup* ButtonGroup_Line_Break_Mode_;
  // The file last chosen in OpenDialog1, offered again by the next click.
  QString OpenDialog1_File_Name_;

  bool Running_ = false;
  bool Cancel_Requested_ = false;
  // The window closes once the run in hand has stopped.
  bool Close_After_Run_ = false;
  // The question put by Close during a run, whose input the run's filter lets through.
  QPointer<QMessageBox> Close_Question_;
  // A command (the Translate click, files opened) is under way, perhaps in a dialog.
  bool In_Command_ = false;
  // Files handed over during a command, taken once the window is idle again.
  QList<QByteArray> Waiting_Files_;
  QTimer Waiting_Timer_;
  // Batches run on it; Cancel and Esc stop its run under way.
  std::unique_ptr<TBatch_Runner> Runner_;
  std::unique_ptr<TBatch_Flow> Batch_Flow_;
  // Installed on the application during a run.
  TRun_Input_Filter* Input_Filter_ = nullptr;
  // Shows the gauge once a quiet run has gone on for a moment.
  QTimer Quiet_Timer_;
  // Since the event loop last ran during a run.
  QElapsedTimer Since_Events_;
};

} // namespace zentrova
