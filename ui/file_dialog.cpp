#include "file_dialog.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QTreeView>

#include <algorithm>

namespace zentrova {

TFile_Dialog::TFile_Dialog(QWidget* parent, const QString& object_name, const QString& title,
                           AcceptMode accept_mode, FileMode file_mode)
    : QFileDialog(parent) {
  setObjectName(object_name);
  setWindowTitle(title);
  // Set first: it is what makes Qt build the dialog's own widgets, sized below.
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(accept_mode);
  setFileMode(file_mode);
  Size_Columns();
}

QString TFile_Dialog::Folder_Of(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) {
    return QStringLiteral(".");
  }
  return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

void TFile_Dialog::accept() {
  if (acceptMode() == AcceptSave) {
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
      const QString& file = files.constFirst();
      const QString folder = Folder_Of(file);
      // A name that is itself a folder is Qt's to handle: it opens that folder.
      if (!QFileInfo(file).isDir() && !QFileInfo(folder).isDir()) {
        // Qt's own words for a missing folder, as its open dialog shows them.
        QMessageBox::warning(this, windowTitle(),
                             QFileDialog::tr("%1\nDirectory not found.\nPlease verify the "
                                             "correct directory name was given.")
                                 .arg(folder));
        return;
      }
    }
  }
  QFileDialog::accept();
}

// Qt sizes the columns for short samples ("mp3Folder", "128.88 GB") and opens the dialog
// too narrow for them anyway; the type names of a desktop's MIME database are longer.
void TFile_Dialog::Size_Columns() {
  auto* view = findChild<QTreeView*>(QStringLiteral("treeView"));
  if (view == nullptr) {
    return;
  }
  const QFontMetrics metrics(view->font());
  const int padding = metrics.horizontalAdvance(QStringLiteral("MMM"));
  QHeaderView& header = *view->header();
  const int name = metrics.horizontalAdvance(QString(34, QLatin1Char('n')));
  const int size_column = metrics.horizontalAdvance(QStringLiteral("1023.99 GiB")) + padding;
  const int type = metrics.horizontalAdvance(QStringLiteral("OpenDocument Spreadsheet")) + padding;
  const int date = metrics.horizontalAdvance(QStringLiteral("12/31/2026 12:59 PM")) + padding;
  header.resizeSection(0, name);
  header.resizeSection(1, size_column);
  header.resizeSection(2, type);
  header.resizeSection(3, date);

  // The side bar of places and the frames around the view take the rest.
  const int side_bar = metrics.horizontalAdvance(QString(22, QLatin1Char('n')));
  QSize wanted(name + size_column + type + date + side_bar + 6 * padding, metrics.height() * 30);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    wanted = wanted.boundedTo(screen->availableGeometry().size() * 9 / 10);
  }
  resize(wanted.expandedTo(size()));
}

} // namespace zentrova
