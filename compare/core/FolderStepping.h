#pragma once
// Stepping a compare pane to the next or previous file of its own folder. The listing is built afresh
// at each step: every file of the folder (hidden ones included, folders and "Thumbs.db" left out, no
// filter on the extension), sorted without regard to case; names that differ only in case keep a
// fixed order among themselves, so each of them is a step of its own.
#include <QString>
#include <QStringList>

// The files of Folder as full paths, sorted as above. A folder that cannot be read lists nothing.
QStringList ListFolderFiles(const QString& folder);

// The listing of the folder that holds File (the text up to its last separator).
QStringList ListFileFolder(const QString& file);

// Where the current file stands in its sorted folder listing: the exact name first, else the first
// name equal without regard to case; -1 when it is not there.
int ListingPosition(const QStringList& listing, const QString& current);

struct TFolderStep {
    enum TAction { Stay, Clear, Load };
    TAction Action = Stay;
    int From = -1;  // the current file's position in the listing (-1 when absent)
    int To = -1;    // the position loaded (Load only)
    QString Path;   // the file loaded (Load only)
};

// Next: the entry after the current file's (the first entry when the file is absent from the
// listing); Clear when there is none or the pane is empty ("" as Current).
TFolderStep NextFolderStep(const QString& current);
// Previous: the entry before; Stay on the first entry, for a file absent from the listing and for
// an empty pane.
TFolderStep PreviousFolderStep(const QString& current);
