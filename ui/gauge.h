// The progress gauge of the main window.
#pragma once

#include <QWidget>

namespace zentrova {

// A black bar on white inside a single border, with the value written in its middle as
// "42%". Each part of the text takes the colour opposite to what lies under it, which
// QProgressBar cannot do.
class TGauge : public QWidget {
  Q_OBJECT

public:
  explicit TGauge(QWidget* parent = nullptr);

  // The value shown, 0 to 100.
  int Progress() const { return Progress_; }
  // Sets the value, clamped to 0 to 100, and schedules a repaint when it changes.
  void Set_Progress(int value);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  int Progress_ = 0;
};

} // namespace zentrova
