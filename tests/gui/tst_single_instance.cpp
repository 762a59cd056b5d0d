// One window per user and display: the hand-over of a second start's files over the socket.
#include "gui_test_main.h"
#include "single_instance.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

using zentrova::TSingle_Instance;

namespace {

// Runs client in a thread of its own, as a second start would run in a process of its own,
// while the event loop here serves the listening instance; returns what client returned.
bool In_Other_Start(const std::function<bool()>& client) {
  std::atomic<bool> done{false};
  bool result = false;
  std::thread thread([&] {
    result = client();
    done = true;
  });
  QElapsedTimer timer;
  timer.start();
  while (!done && timer.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  thread.join();
  // What the last bytes set off is delivered here too.
  QCoreApplication::processEvents();
  return result;
}

// Sends bytes as they are and says whether the listening instance answered "taken".
bool Send_Raw(const QString& name, const QByteArray& bytes) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(2000)) {
    return false;
  }
  socket.write(bytes);
  socket.waitForBytesWritten(2000);
  QByteArray answer;
  while (socket.waitForReadyRead(1000)) {
    answer += socket.readAll();
  }
  return answer.startsWith("taken");
}

QByteArray Message(const QList<QByteArray>& files) {
  QByteArray message;
  QDataStream stream(&message, QIODevice::WriteOnly);
  stream.writeRawData("zentrova-open-1", 16);
  stream << static_cast<quint32>(files.size());
  for (const QByteArray& file : files) {
    stream << file;
  }
  return message;
}

} // namespace

class TTest_Single_Instance : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<QTemporaryDir> Folder_;
  QString Name() const { return Folder_->filePath(QStringLiteral("socket")); }

private slots:
  void init() {
    Folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(Folder_->isValid());
  }

  // The files arrive as their bytes, also where they are not valid UTF-8, and the second
  // start learns that they were taken.
  void Files_Reach_The_First_Start() {
    TSingle_Instance first(Name());
    QVERIFY(first.Listen());
    QSignalSpy received(&first, &TSingle_Instance::Files_Received);
    const QList<QByteArray> files = {"/tmp/a.txt", "/tmp/caf\xE9.txt", "/tmp/with space"};
    QVERIFY(In_Other_Start([&] { return TSingle_Instance(Name()).Hand_Over(files); }));
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(0).value<QList<QByteArray>>(), files);
  }

  // A folder that others may enter is no place for the socket: they could swap it.
  void Open_Folder_Refused() {
    QVERIFY(QFile::setPermissions(Folder_->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ExeOwner | QFile::ExeOther));
    QVERIFY(!TSingle_Instance(Name()).Listen());
    QVERIFY(!QFileInfo::exists(Name()));
  }

  // With no first start there is nobody to hand over to, and the answer comes at once.
  void Nobody_Listening() {
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!TSingle_Instance(Name()).Hand_Over({"/tmp/a.txt"}));
    QVERIFY(timer.elapsed() < 2000);
  }

  // A second instance does not take the name from a first one that answers.
  void Second_Listener_Refused() {
    TSingle_Instance first(Name());
    QVERIFY(first.Listen());
    TSingle_Instance second(Name());
    QVERIFY(!second.Listen());
  }

  // A socket left by a killed instance is removed and the name used again; another kind of
  // file at the name is never removed.
  void Stale_Socket_Removed_Other_Files_Kept() {
    const QByteArray path = QFile::encodeName(Name());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd); // bound, never listened, closed: what a killed instance leaves
    {
      TSingle_Instance first(Name());
      QVERIFY(first.Listen());
      QSignalSpy received(&first, &TSingle_Instance::Files_Received);
      QVERIFY(In_Other_Start([&] { return TSingle_Instance(Name()).Hand_Over({"/x"}); }));
      QCOMPARE(received.size(), 1);
    }
    QFile::remove(Name());
    QFile plain(Name());
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("the user's own file");
    plain.close();
    QVERIFY(!TSingle_Instance(Name()).Listen());
    QVERIFY(plain.open(QIODevice::ReadOnly));
    QCOMPARE(plain.readAll(), QByteArray("the user's own file"));
  }

  // What did not come from a start of this program is dropped whole: no file of it is
  // opened, and the sender is not told it was taken.
  void Messages_From_Elsewhere_Dropped_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("relative path") << Message({"/tmp/a.txt", "etc/passwd"});
    QTest::newRow("NUL in a path") << Message({QByteArray("/tmp/a\0b", 8)});
    QTest::newRow("empty path") << Message({QByteArray("")});
    QTest::newRow("other magic") << QByteArray("GET / HTTP/1.0\r\n\r\n").leftJustified(40, ' ');
    QByteArray huge = Message({});
    huge.chop(4);
    huge += QByteArray("\xFF\xFF\xFF\xFF", 4);
    QTest::newRow("count beyond reason") << huge;
    QByteArray long_path = Message({"/x"});
    long_path.chop(6);
    long_path += QByteArray("\x00\x10\x00\x01/", 5);
    QTest::newRow("path longer than any") << long_path;
  }

  void Messages_From_Elsewhere_Dropped() {
    QFETCH(QByteArray, message);
    TSingle_Instance first(Name());
    QVERIFY(first.Listen());
    QSignalSpy received(&first, &TSingle_Instance::Files_Received);
    QVERIFY(!In_Other_Start([&] { return Send_Raw(Name(), message); }));
    QCOMPARE(received.size(), 0);
    // The instance still serves an honest start afterwards.
    QVERIFY(In_Other_Start([&] { return TSingle_Instance(Name()).Hand_Over({"/tmp/a"}); }));
    QCOMPARE(received.size(), 1);
  }

  // The name is per display and per user, and in a folder only the user may enter.
  void Name_Per_Display() {
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("DISPLAY", ":0");
    const QString zero = zentrova::Instance_Server_Name();
    qputenv("DISPLAY", ":1");
    const QString one = zentrova::Instance_Server_Name();
    qputenv("WAYLAND_DISPLAY", wayland);
    qputenv("DISPLAY", display);
    QVERIFY(zero != one);
    const QString folder = zero.left(zero.lastIndexOf(QLatin1Char('/')));
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &status), 0);
    QVERIFY2((status.st_mode & 077) == 0, qPrintable(zero));
    QCOMPARE(status.st_uid, ::getuid());
  }
};

ZENTROVA_GUI_TEST_MAIN(TTest_Single_Instance)
#include "tst_single_instance.moc"
