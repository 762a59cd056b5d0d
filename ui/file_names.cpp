/*
 * Turns URLs, dialog text and relative names into byte paths, and byte paths into text that can be
 * shown. Local_Paths takes each URL of a drag through Path_Of_Url, and Readable_Name cuts off the
 * folder before Readable_Path does the escaping. Text made for showing does not lead back to the
 * file, so file calls need the byte path. Nothing is kept between calls, but Absolute_Path depends
 * on the process's current folder at that moment.
 */
#include "file_names.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zentrova {

namespace {

QByteArray Current_Folder() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      // Absolute_Path then gives "./name", which is still relative but names the same file.
      return QByteArray(".");
    }
    buffer.resize(buffer.size() * 2);
  }
  return QByteArray(buffer.data());
}

// The length of the valid UTF-8 sequence at the start of bytes, 0 when there is none.
// QString decodes it; a sequence that does not come back unchanged was not valid.
qsizetype Utf8_Sequence_At(QByteArrayView bytes) {
  // Starts at 2 because the caller handles ASCII itself. The shortest match wins, so C3 A9
  // followed by more text gives 2; a four-byte character decodes to two UTF-16 units, hence the
  // limit below.
  for (qsizetype length = 2; length <= 4 && length <= bytes.size(); ++length) {
    const QByteArrayView sequence = bytes.first(length);
    const QString decoded = QString::fromUtf8(sequence);
    if (decoded.size() <= 2 && decoded.toUtf8() == sequence) {
      return length;
    }
  }
  return 0;
}

} // namespace

QByteArray Absolute_Path(const QByteArray& path) {
  if (path.isEmpty() || path.startsWith('/')) {
    return path;
  }
  QByteArray folder = Current_Folder();
  // Only the root folder already ends in "/"; without the test "a" would become "//a" there.
  if (!folder.endsWith('/')) {
    folder += '/';
  }
  return folder + path;
}

std::int64_t Regular_File_Size(const QByteArray& path) {
  struct stat status {};
  return ::stat(path.constData(), &status) == 0 && S_ISREG(status.st_mode)
             ? static_cast<std::int64_t>(status.st_size)
             : 0;
}

QList<QByteArray> Local_Paths(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls()) {
    return {};
  }
  QList<QByteArray> paths;
  for (const QUrl& url : mime->urls()) {
    const QByteArray path = Path_Of_Url(url);
    if (path.isEmpty()) {
      return {};
    }
    paths << path;
  }
  return paths;
}

QByteArray Path_Of_Url(const QUrl& url) {
  if (!url.isLocalFile()) {
    return {};
  }
  // QUrl keeps a percent-encoded byte that is not part of valid UTF-8 encoded, where
  // toLocalFile() would turn it into U+FFFD.
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

QByteArray Path_From_Text(const QString& path) {
  return QFile::encodeName(path);
}

QString Readable_Path(const QByteArray& path) {
  QString text;
  text.reserve(path.size());
  const QByteArrayView bytes(path);
  for (qsizetype i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      text += QLatin1Char(static_cast<char>(byte));
      ++i;
      continue;
    }
    // Control bytes and 7F get length 0 and so are escaped below.
    const qsizetype length = byte >= 0x80 ? Utf8_Sequence_At(bytes.sliced(i)) : 0;
    if (length > 0) {
      text += QString::fromUtf8(bytes.sliced(i, length));
      i += length;
    } else {
      // Padded to two digits: a line feed gives "\x0A". Only this one byte is consumed, so
      // decoding resumes at the next.
      text += QStringLiteral("\\x") +
              QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
      ++i;
    }
  }
  return text;
}

QString Readable_Name(const QByteArray& path) {
  // Without a "/", lastIndexOf gives -1 and the whole path is kept.
  return Readable_Path(path.mid(path.lastIndexOf('/') + 1));
}

QString First_Few(const QStringList& names) {
  constexpr qsizetype Shown = 3;
  QString text = names.mid(0, Shown).join(QStringLiteral(", "));
  if (names.size() > Shown) {
    text += QStringLiteral(" and %1 more").arg(names.size() - Shown);
  }
  return text;
}

} // namespace zentrova
