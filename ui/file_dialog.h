// The open and save dialogs of the main window.
#pragma once

#include <QFileDialog>

#include <memory>

namespace zentrova {

// Qt's own file dialog (not the desktop's), opened at a size where the Size, Type and Date
// columns are readable. In save mode it accepts only a name in a folder that exists; Qt's
// dialog would hand back any name and leave the failure to the first write.
class TFile_Dialog : public QFileDialog {
  Q_OBJECT

public:
  TFile_Dialog(QWidget* parent, const QString& object_name, const QString& title,
               AcceptMode accept_mode, FileMode file_mode);

  // The window's open dialog (OpenDialog1) and save dialog (SaveDialog1), made for one use
  // and deleted after it: a QFileDialog, even hidden, keeps watching every folder it has
  // listed, which costs an idle program CPU time for every change there.
  static std::unique_ptr<TFile_Dialog> Make_Open_Dialog(QWidget* parent);
  static std::unique_ptr<TFile_Dialog> Make_Save_Dialog(QWidget* parent);

  // The folder part of path as typed: everything before its last "/" ("/" for a name at
  // the root). Not cleaned, so that "link/../x" keeps meaning what the file system says.
  static QString Folder_Of(const QString& path);

  // The files accepted, made absolute with the dialog's folder but not cleaned as text, so
  // that "link/../x" names what the file system says; Qt's selectedFiles() otherwise. After
  // Open Folder: the folders chosen.
  QStringList Chosen_Files() const;

  // The open dialog's Open Folder command (PushButton_Open_Folder): accepts the folders
  // selected in the list, or the folder shown when none is, for their files to be translated.
  void PushButton_Open_FolderClick();

public slots:
  void accept() override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void Size_Columns();
  QStringList Typed_Files() const;

  QStringList Selected_Folders() const;

  QStringList Typed_Files_;
  // Accepted by Open Folder: these folders.
  QStringList Folders_;
  // The typed files were accepted without Qt's own look at the list's selection.
  bool Typed_Taken_ = false;
};

} // namespace zentrova
