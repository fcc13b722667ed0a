#pragma once
// Protecting files (making them read-only and writable again) and making a new folder.
#include <QString>
#include <QStringList>

// A protected file has no write permission for anyone.
bool IsProtectedMode(unsigned mode);

struct TFileOpResult {
    bool Ok = true;
    int Error = 0;    // errno of the failed call
    QString Message;  // for the user; empty on success
};

// Protect clears the write permission of owner, group and others; unprotect gives the owner the
// write permission again (0644 -> 0444 -> 0644, 0600 -> 0400 -> 0600). The other bits stay. A
// symbolic link's target is changed.
TFileOpResult SetFileProtected(const QString& path, bool protect);

struct TProtectBatchResult {
    QStringList Failed;   // the paths that kept their permissions, in the order given
    QStringList Messages; // why, one for each of Failed
    bool Ok() const { return Failed.isEmpty(); }
};

// SetFileProtected on each of Paths; a failure does not stop the others.
TProtectBatchResult SetFilesProtected(const QStringList& paths, bool protect);

// The name of the N-th try for a new folder: "新しいフォルダ", then "新しいフォルダ (2)", "(3)"...
QString NewFolderName(int n);

struct TNewFolderResult : TFileOpResult {
    QString Path; // the folder made
};

// Makes a new folder in Parent under the first free name of NewFolderName (permissions 0777 less the
// umask). An existing file or folder is never replaced: a taken name moves on to the next number,
// up to a bound; any other failure of mkdir is reported.
TNewFolderResult CreateNewFolder(const QString& parent);
