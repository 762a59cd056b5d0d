#include "AboutUnit.h"

#include "fonts.h"
#include "pictures.h"
#include "ui_AboutUnit.h"
#include "window_placement.h"

#include <QApplication>

namespace zentrova {

TForm_About::TForm_About(QWidget* parent)
    : QDialog(parent), Ui_(std::make_unique<Ui::TForm_About>()) {
  Ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(size());

  setFont(Sans_Font(11, false));
  Ui_->BitBtn1->setFont(Sans_Font(11, true));
  Ui_->Memo1->setFont(Sans_Font(11, true));
  Ui_->Label1->setFont(Sans_Font(13, true));
  Ui_->Label2->setFont(Sans_Font(11, true));

  // The silver ground is fixed, so the text on it is too: a dark theme's light text would
  // be unreadable there.
  const QColor silver(0xC0, 0xC0, 0xC0);
  QPalette memo_palette = Ui_->Memo1->palette();
  for (const QPalette::ColorGroup group :
       {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    memo_palette.setColor(group, QPalette::Base, silver);
    memo_palette.setColor(group, QPalette::Text, Qt::black);
  }
  Ui_->Memo1->setPalette(memo_palette);

  // Drawn for the finest screen there is, so that they stay sharp when scaled.
  const qreal ratio = qApp->devicePixelRatio();
  Ui_->Image1->setPixmap(
      Render_Picture(QStringLiteral("about_picture"), Ui_->Image1->size(), Qt::transparent, ratio));
  Ui_->Image2->setPixmap(
      Render_Picture(QStringLiteral("logo"), Ui_->Image2->size(), silver, ratio));
  Ui_->BitBtn1->setIcon(Ok_Icon());
  connect(Ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

  // OK has the focus when the window first appears, so Enter closes it at once.
  Ui_->BitBtn1->setFocus();

  Centre_On_Screen(*this);
}

TForm_About::~TForm_About() = default;

} // namespace zentrova
