#include "file_dialog.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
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

std::unique_ptr<TFile_Dialog> TFile_Dialog::Make_Open_Dialog(QWidget* parent) {
  auto dialog = std::make_unique<TFile_Dialog>(parent, QStringLiteral("OpenDialog1"),
                                               QStringLiteral("Open a Text File for Translation"),
                                               QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
  // Qt's dialog picks files or folders, never both: a folder's files come through a command
  // of their own beside Open, which the list's selection or the folder shown decides.
  if (auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
    QPushButton* folder =
        buttons->addButton(QStringLiteral("Open &Folder"), QDialogButtonBox::ActionRole);
    folder->setObjectName(QStringLiteral("PushButton_Open_Folder"));
    folder->setToolTip(QStringLiteral("Translate every file below the folders selected, or "
                                      "below the folder shown when none is selected"));
    folder->setAutoDefault(false);
    connect(folder, &QPushButton::clicked, dialog.get(),
            &TFile_Dialog::PushButton_Open_FolderClick);
  }
  return dialog;
}

std::unique_ptr<TFile_Dialog> TFile_Dialog::Make_Save_Dialog(QWidget* parent) {
  return std::make_unique<TFile_Dialog>(parent, QStringLiteral("SaveDialog1"),
                                        QStringLiteral("Enter New Name for Translated File"),
                                        QFileDialog::AcceptSave, QFileDialog::AnyFile);
}

QString TFile_Dialog::Folder_Of(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) {
    return QStringLiteral(".");
  }
  return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QStringList TFile_Dialog::Chosen_Files() const {
  if (!Folders_.isEmpty()) {
    return Folders_;
  }
  if (Typed_Taken_ || Typed_Files_.size() == selectedFiles().size()) {
    return Typed_Files_;
  }
  return selectedFiles();
}

// Qt's list takes a name that matches an entry of its view from that entry, whose path is
// cleaned as text; the name box holds what the user typed or picked.
QStringList TFile_Dialog::Typed_Files() const {
  const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (edit == nullptr) {
    return {};
  }
  const QString text = edit->text();
  QStringList names;
  if (text.contains(QLatin1Char('"'))) {
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    for (const QRegularExpressionMatch& match : quoted.globalMatch(text)) {
      names << match.captured(1);
    }
  } else if (!text.isEmpty()) {
    names << text;
  }
  QString folder = directory().absolutePath();
  if (!folder.endsWith(QLatin1Char('/'))) {
    folder += QLatin1Char('/');
  }
  QStringList files;
  for (const QString& name : names) {
    if (name.startsWith(QLatin1Char('~'))) {
      return {}; // Qt's to expand
    }
    files << (QDir::isAbsolutePath(name) ? name : folder + name);
  }
  return files;
}

// The folders selected in the list, by the paths the dialog's model gives them; Qt's own
// selection of files leaves folders out.
QStringList TFile_Dialog::Selected_Folders() const {
  QStringList folders;
  for (const char* name : {"listView", "treeView"}) {
    const auto* view = findChild<QAbstractItemView*>(QLatin1String(name));
    if (view == nullptr || !view->isVisible() || view->selectionModel() == nullptr) {
      continue;
    }
    for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
      const QString path = index.data(QFileSystemModel::FilePathRole).toString();
      if (!path.isEmpty() && QFileInfo(path).isDir() && !folders.contains(path)) {
        folders << path;
      }
    }
  }
  return folders;
}

void TFile_Dialog::PushButton_Open_FolderClick() {
  QStringList folders = Selected_Folders();
  if (folders.isEmpty()) {
    // A folder's name typed in the name box counts as selected.
    for (const QString& typed : Typed_Files()) {
      if (QFileInfo(typed).isDir()) {
        folders << typed;
      }
    }
  }
  if (folders.isEmpty()) {
    folders << directory().absolutePath();
  }
  Folders_ = folders;
  QDialog::accept();
}

void TFile_Dialog::accept() {
  Folders_.clear();
  Typed_Files_ = Typed_Files();
  Typed_Taken_ = false;
  // Qt's open dialog goes by the rows selected in its list, where the file chosen last time
  // can still be selected beside the one typed, or a folder passed on the way: it then
  // opens that folder and empties the name box. Typed names of existing files are taken
  // as they are.
  if (acceptMode() == AcceptOpen && !Typed_Files_.isEmpty() &&
      std::all_of(Typed_Files_.cbegin(), Typed_Files_.cend(), [](const QString& file) {
        const QFileInfo info(file);
        return info.exists() && !info.isDir();
      })) {
    Typed_Taken_ = true;
    QDialog::accept();
    return;
  }
  if (acceptMode() == AcceptSave) {
    const QStringList files = Chosen_Files();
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
  const int type = metrics.horizontalAdvance(QStringLiteral("Plain text document")) + padding;
  const int date = std::max(metrics.horizontalAdvance(QStringLiteral("12/31/26 12:59 PM")),
                            metrics.horizontalAdvance(QStringLiteral("31 Dec 2026 23:59:59"))) +
                   padding;
  header.resizeSection(0, name);
  header.resizeSection(1, size_column);
  header.resizeSection(2, type);
  header.resizeSection(3, date);

  // The side bar of places and the frames around the view take the rest.
  const int side_bar = metrics.horizontalAdvance(QString(22, QLatin1Char('n')));
  QSize wanted(name + size_column + type + date + side_bar + 6 * padding, metrics.height() * 36);
  QSize room(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    room = screen->availableGeometry().size() * 9 / 10;
  }
  wanted = wanted.boundedTo(room);
  // Qt's own size can be larger than a small or scaled screen: bounded too, or the buttons
  // end up out of reach.
  resize(wanted.expandedTo(size()).boundedTo(room));
  if (auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"))) {
    splitter->setSizes({side_bar, wanted.width() - side_bar});
  }
}

void TFile_Dialog::showEvent(QShowEvent* event) {
  QFileDialog::showEvent(event);
  // The name column takes the room the others leave; on a small screen it gives way, so
  // that the others stay in sight.
  auto* view = findChild<QTreeView*>(QStringLiteral("treeView"));
  if (view == nullptr || layout() == nullptr) {
    return;
  }
  layout()->activate();
  QHeaderView& header = *view->header();
  const int others = header.sectionSize(1) + header.sectionSize(2) + header.sectionSize(3);
  const int shortest = view->fontMetrics().horizontalAdvance(QString(10, QLatin1Char('n')));
  header.resizeSection(0, std::max(view->viewport()->width() - others, shortest));
}

} // namespace zentrova
