// File names as the file system has them: bytes, which need not be valid UTF-8. The window
// keeps them as bytes from the command line, a drop or a dialog to the engine, and turns
// them into text only to show them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

class QMimeData;
class QUrl;

namespace zentrova {

// path made absolute by putting the current folder in front, and nothing else: cleaning
// "a/link/../x" as text would name another file than the file system does. Empty stays
// empty.
QByteArray Absolute_Path(const QByteArray& path);

// The bytes of a local file URL's path, its percent-encoding decoded byte by byte, so that
// "file:///tmp/caf%E9.txt" names the file whose name holds the byte E9. Empty for a URL
// that is not a local file.
QByteArray Path_Of_Url(const QUrl& url);

// The bytes of a name that a file dialog returns (Unicode, so always valid UTF-8).
QByteArray Path_From_Text(const QString& path);

// path for the report and the messages: valid UTF-8 as it is; a byte that is not part of
// valid UTF-8, and a control character, as \xNN (E9 as "\xE9").
QString Readable_Path(const QByteArray& path);

// The last part of path (after its last "/"), readable.
QString Readable_Name(const QByteArray& path);

// The paths of a drag's URLs when every one of them is a local file (as Path_Of_Url gives
// them); nothing when there is none or when any is not local.
QList<QByteArray> Local_Paths(const QMimeData* mime);

// The size of the regular file at path; 0 where there is none or it cannot be looked at.
std::int64_t Regular_File_Size(const QByteArray& path);

// Up to three of names joined by ", ", then "and N more" for the rest: "a, b, c and 2 more".
QString First_Few(const QStringList& names);

} // namespace zentrova
