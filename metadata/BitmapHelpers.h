#pragma once
// Small routines on 24-bit bitmaps and the file helpers that go with them.
#include <QString>

// True when Path names an existing folder (a link to one counts).
bool FolderExists(const QString& path);
