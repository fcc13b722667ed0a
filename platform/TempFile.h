#pragma once
// Temporary files, always created exclusively (O_EXCL) with mode 0600 under a fresh random name.
#include <QString>

struct TTempFile {
    int Fd = -1;        // open for reading and writing; -1 on failure
    QString Path;       // the name it was created under
};

// Creates "<folder>/<prefix>XXXXXX.tmp"-style names until one can be made exclusively. Used for
// rewrites of user files (made in the file's own folder, then renamed over it) and named work files.
// Fd is -1 and Path empty when no file could be made.
TTempFile CreateTempFileIn(const QString& folder, const QString& prefix);

// A temporary file in the system's temporary folder that is already gone from the folder when this
// returns, so closing the descriptor frees it; nothing is left behind even after a crash. Path holds
// the name it had. Fd is -1 when no file could be made.
TTempFile CreateDeleteOnCloseTempFile(const QString& prefix);

// The system's temporary folder ($TMPDIR, else /tmp).
QString TempFolder();
