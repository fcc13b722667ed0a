#pragma once
// Temporary files, always created exclusively (O_EXCL) with mode 0600 under a fresh random name.
#include <QString>
#include <QStringView>

struct TTempFile {
    int Fd = -1;        // open for reading and writing; -1 on failure
    QString Path;       // the name it was created under
};

// The random part of a temporary file's name: this many letters and digits, between the prefix and
// ".tmp".
constexpr int kTempRandomChars = 16;

// Creates "<folder>/<prefix><16 letters and digits>.tmp" names until one can be made exclusively. Used
// for rewrites of user files (made in the file's own folder, then renamed over it) and named work
// files. The file is marked as one of this program's own where the volume keeps extended attributes
// (see IsMarkedTempFile). Fd is -1 and Path empty when no file could be made.
TTempFile CreateTempFileIn(const QString& folder, const QString& prefix);

// Whether Name is "<prefix><16 letters and digits>.tmp", the shape of CreateTempFileIn's names.
bool IsTempFileName(QStringView name, QStringView prefix);

// Whether the open file Fd still carries the mark that CreateTempFileIn set when it made the file
// under the name Name (the last part of the path): a file of that name that this program made, not
// one that a user named so, copied (a copy is another file, made later, even one that keeps the
// extended attributes and gets the same inode number) or renamed into that name. False where the
// volume keeps no extended attributes or does not tell when a file was made.
bool IsMarkedTempFile(int fd, const QString& name);

// Marks the regular file at Path (not followed through a link) as CreateTempFileIn marks its files,
// under the name it has now: for a file that this program left under one of its temporary names and
// that a later clearing of left-overs may take. Whether it could.
bool MarkAsTempFile(const QString& path);

// Marks the open regular file Fd as CreateTempFileIn marks its files, for the name Name that it is
// about to get: a user's file that this program is about to move under one of its own names, to be
// removed from there, is recognised as this program's should the program be killed in between.
// Whether it could (the volume keeps marks and the process may set them).
bool MarkAsTempFileNamed(int fd, const QString& name);

// Takes the mark off the open file Fd (a file that was marked ahead of a move that did not happen).
void UnmarkTempFile(int fd);

// A temporary file in the system's temporary folder that is already gone from the folder when this
// returns, so closing the descriptor frees it; nothing is left behind even after a crash. Path holds
// the name it had. Fd is -1 when no file could be made.
TTempFile CreateDeleteOnCloseTempFile(const QString& prefix);

// The system's temporary folder ($TMPDIR, else /tmp).
QString TempFolder();
