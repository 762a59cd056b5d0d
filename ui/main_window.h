// The main window: mode choice, options, report panel, gauge and the three commands.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>

class QButtonGroup;
class QFileDialog;

namespace Ui {
class TForm_Main;
}

namespace zentrova {

class TForm_About;

// The program's one main window. Its components carry their member names as object names
// (RadioGroup_Line_Break_Mode, CheckBox_Strip_Nulls, Memo_Main, Gauge_Main, OpenDialog1, ...).
class TForm_Main : public QWidget {
  Q_OBJECT

public:
  // form_about is shown by the About button and must outlive this window.
  explicit TForm_Main(TForm_About& form_about, QWidget* parent = nullptr);
  ~TForm_Main() override;

  // Closes the window, which ends the program.
  void BitBtn_CloseClick();
  // Shows the About window modally; returns when it is closed.
  void BitBtn_AboutClick();
  // The Translate command: asks for the source and target, runs the translation with the
  // gauge in place of the buttons and reports it. A failure is shown in the error box.
  void BitBtn_TranslateClick();

  // Adds one line at the end of the report panel and scrolls it into view.
  void Append_Report_Line(const QString& text);

private:
  void FormCreate();
  void Translate();
  void Show_Progress(std::int32_t percent);
  void Set_Buttons_Visible(bool visible);

  std::unique_ptr<Ui::TForm_Main> Ui_;
  TForm_About& Form_About_;
  QButtonGroup* ButtonGroup_Line_Break_Mode_;
  QFileDialog* OpenDialog1_;
  QFileDialog* SaveDialog1_;
  // The file last chosen in OpenDialog1, offered again by the next click.
  QString OpenDialog1_File_Name_;
};

} // namespace zentrova
