#pragma once
// Opening a user's file for reading. A name in a picture folder can stand for anything by the time
// it is opened: a symbolic link whose target was swapped, a named pipe, a device. Opening a pipe
// for reading waits for a writer, a device may do something on open; so every reader of a user's
// file opens it here: without ever waiting, and only when it is a regular file.
#include <QString>

#include <cstdint>

class QFile;

// A descriptor open for reading (close-on-exec, blocking reads) on the regular file at Path, or -1
// when Path cannot be opened or is anything but a regular file; never waits. Size, when given,
// receives the file's size as the open descriptor sees it. On failure errno says why: open's own
// reason, or EINVAL for a name that is not a regular file.
int OpenUserFile(const QString& path, std::int64_t* size = nullptr);

// OpenUserFile into File, which then owns the descriptor and closes it. False (File closed) when
// the file cannot be opened or is not a regular file.
bool OpenUserFile(QFile& file, const QString& path);
