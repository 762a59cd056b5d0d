// One window per user and display: a second start hands its files to the window already
// there, over a local socket, instead of opening a window of its own.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace zentrova {

// The socket's path for this user and display: in $XDG_RUNTIME_DIR where it is a folder of
// this user's that only the user may enter, else in a folder zentrova-<uid> of the
// temporary folder, made (mode 0700) when missing. The display ($WAYLAND_DISPLAY, else
// $DISPLAY) is in the name as a hash.
QString Instance_Server_Name();

// The first start listens; later starts hand their files over and end.
class TSingle_Instance : public QObject {
  Q_OBJECT

public:
  // server_name: a socket path (Instance_Server_Name() for the program).
  explicit TSingle_Instance(QString server_name, QObject* parent = nullptr);
  ~TSingle_Instance() override;

  // Hands files (absolute paths, as bytes) to the instance listening at the name; true when
  // it answered that it took them, false when none listens or it did not answer within
  // timeout_ms. An empty list only asks it to come to the front.
  bool Hand_Over(const QList<QByteArray>& files, int timeout_ms = 3000);

  // Listens at the name, which must lie in a folder of this user's that nobody else may
  // enter. A socket left there by an instance that is gone is removed first, but only a
  // socket of this user's, never another kind of file. False when another instance listens
  // there or the name cannot be used; the program then runs on its own.
  bool Listen();

signals:
  // Files another start handed over, each an absolute path without NUL bytes, from a
  // process of the same user; a message that is anything else is dropped whole.
  void Files_Received(const QList<QByteArray>& files);

private:
  void Take_Connection();
  void Read_Message(QLocalSocket* socket);

  QString Server_Name_;
  QLocalServer* Server_ = nullptr;
};

} // namespace zentrova
