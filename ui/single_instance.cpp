#include "single_instance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace zentrova {

namespace {

// The first bytes of a message, so that anything else talking to the socket is dropped.
constexpr char Magic[] = "zentrova-open-1";

// Limits of one message: no file manager hands over more, and a message that claims more
// is no honest one.
constexpr quint32 Most_Files = 100000;
constexpr quint32 Longest_Path = 4096;
constexpr qint64 Largest_Message = 64 * 1024 * 1024;

// The answer of the listening instance once it has taken the files.
constexpr char Taken[] = "taken";

// True when the peer of the connected socket fd runs as this user.
bool Peer_Is_This_User(qintptr fd) {
  struct ucred credentials {};
  socklen_t size = sizeof credentials;
  if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    return false;
  }
  return credentials.uid == ::getuid();
}

bool Is_Private_Folder(const QByteArray& path) {
  struct stat status {};
  return !path.isEmpty() && ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

} // namespace

QString Instance_Server_Name() {
  QByteArray display = qgetenv("WAYLAND_DISPLAY");
  if (display.isEmpty()) {
    display = qgetenv("DISPLAY");
  }
  const QString hash = QString::fromLatin1(
      QCryptographicHash::hash(display, QCryptographicHash::Sha256).toHex().left(16));
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (Is_Private_Folder(runtime)) {
    return QFile::decodeName(runtime) + QStringLiteral("/zentrova-") + hash;
  }
  // A folder of its own in the shared temporary folder; Listen refuses it unless it is the
  // user's and private (someone else may have made it first).
  const QString folder = QDir::tempPath() + QStringLiteral("/zentrova-%1").arg(::getuid());
  (void)::mkdir(QFile::encodeName(folder).constData(), 0700);
  return folder + QStringLiteral("/") + hash;
}

TSingle_Instance::TSingle_Instance(QString server_name, QObject* parent)
    : QObject(parent), Server_Name_(std::move(server_name)) {}

TSingle_Instance::~TSingle_Instance() = default;

bool TSingle_Instance::Hand_Over(const QList<QByteArray>& files, int timeout_ms) {
  QLocalSocket socket;
  socket.connectToServer(Server_Name_);
  if (!socket.waitForConnected(timeout_ms)) {
    return false;
  }
  QByteArray message;
  QDataStream stream(&message, QIODevice::WriteOnly);
  stream.writeRawData(Magic, sizeof Magic);
  stream << static_cast<quint32>(files.size());
  for (const QByteArray& file : files) {
    stream << file;
  }
  socket.write(message);
  QElapsedTimer timer;
  timer.start();
  QByteArray answer;
  while (answer.size() < qsizetype(sizeof Taken) && timer.elapsed() < timeout_ms) {
    if (socket.bytesToWrite() > 0) {
      socket.waitForBytesWritten(timeout_ms);
    }
    if (!socket.waitForReadyRead(static_cast<int>(timeout_ms - timer.elapsed()))) {
      break;
    }
    answer += socket.readAll();
  }
  return answer == QByteArray(Taken, sizeof Taken);
}

bool TSingle_Instance::Listen() {
  // Only in a folder that no other user may enter, where nobody else can make or swap a
  // file. Qt's own access options are not used: they rename a new socket over whatever
  // stands at the name, a live instance's socket or a file, instead of failing.
  const QString folder = Server_Name_.left(Server_Name_.lastIndexOf(QLatin1Char('/')));
  if (!Is_Private_Folder(QFile::encodeName(folder.isEmpty() ? QStringLiteral("/") : folder))) {
    return false;
  }
  delete Server_;
  Server_ = new QLocalServer(this);
  if (!Server_->listen(Server_Name_)) {
    if (Server_->serverError() != QAbstractSocket::AddressInUseError) {
      return false;
    }
    // Something is at the name. An instance that answers keeps it.
    QLocalSocket probe;
    probe.connectToServer(Server_Name_);
    if (probe.waitForConnected(1000)) {
      return false;
    }
    // A socket of this user's that nobody answers is what a killed instance leaves.
    const QByteArray path = QFile::encodeName(Server_Name_);
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
        status.st_uid != ::getuid() || ::unlink(path.constData()) != 0) {
      return false;
    }
    if (!Server_->listen(Server_Name_)) {
      return false;
    }
  }
  connect(Server_, &QLocalServer::newConnection, this, &TSingle_Instance::Take_Connection);
  return true;
}

void TSingle_Instance::Take_Connection() {
  while (QLocalSocket* socket = Server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!Peer_Is_This_User(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read_Message(socket); });
    Read_Message(socket);
  }
}

// A message arrives in pieces: each piece read so far waits in the socket until the whole
// message can be read.
void TSingle_Instance::Read_Message(QLocalSocket* socket) {
  if (socket->bytesAvailable() > Largest_Message) {
    socket->abort();
    return;
  }
  const QByteArray bytes = socket->peek(socket->bytesAvailable());
  QDataStream stream(bytes);
  char magic[sizeof Magic] = {};
  if (stream.readRawData(magic, sizeof Magic) != qsizetype(sizeof Magic)) {
    return; // more to come
  }
  if (QByteArray(magic, sizeof Magic) != QByteArray(Magic, sizeof Magic)) {
    socket->abort();
    return;
  }
  quint32 count = 0;
  stream >> count;
  if (stream.status() != QDataStream::Ok) {
    return;
  }
  if (count > Most_Files) {
    socket->abort();
    return;
  }
  QList<QByteArray> files;
  for (quint32 i = 0; i < count; ++i) {
    quint32 size = 0;
    stream >> size;
    if (stream.status() != QDataStream::Ok) {
      return;
    }
    if (size == 0 || size > Longest_Path) {
      socket->abort();
      return;
    }
    QByteArray file(static_cast<qsizetype>(size), '\0');
    if (stream.readRawData(file.data(), static_cast<int>(size)) != static_cast<int>(size)) {
      return;
    }
    // Only what a command line of this user's could have named: an absolute path.
    if (!file.startsWith('/') || file.contains('\0')) {
      socket->abort();
      return;
    }
    files << file;
  }
  socket->read(bytes.size());
  disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
  socket->write(Taken, sizeof Taken);
  socket->flush();
  emit Files_Received(files);
}

} // namespace zentrova
