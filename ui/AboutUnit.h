// The About window: what the program does, how to use it, ownership and terms.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TForm_About;
}

namespace zentrova {

// Created once at start-up and shown modally with exec() as often as asked; its text and
// scroll position persist between showings. Components: BitBtn1, Memo1, Label1, Label2,
// Image1, Image2.
class TForm_About : public QDialog {
  Q_OBJECT

public:
  explicit TForm_About(QWidget* parent = nullptr);
  ~TForm_About() override;

private:
  std::unique_ptr<Ui::TForm_About> Ui_;
};

} // namespace zentrova
