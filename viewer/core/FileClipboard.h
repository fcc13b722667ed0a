#pragma once
// Files on the clipboard and in drag and drop, in the forms other programs on this desktop speak:
//   text/uri-list                  one file:// URL per line, each ended by CR LF (RFC 2483)
//   x-special/gnome-copied-files   "copy" or "cut", then each URL after a line feed, no line end
//                                  after the last (as GNOME Files writes it)
//   application/x-kde-cutselection "1" when the files were cut, "0" when copied (KDE)
// Read as other programs write them in practice: a list may end with a line end, blank lines or a
// NUL (libfm, PCManFM's library, sends its C string with the NUL); a NUL ends the list.
// URLs are percent-encoded from the file system's own bytes, so a name that is not UTF-8 survives
// the trip when it is given as bytes.
#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

class QMimeData;

inline constexpr char kUriListMime[] = "text/uri-list";
inline constexpr char kGnomeCopiedFilesMime[] = "x-special/gnome-copied-files";
inline constexpr char kKdeCutSelectionMime[] = "application/x-kde-cutselection";

// The file:// URL of an absolute path given as the file system's bytes: every byte but the
// unreserved characters, '/' and the characters a path may hold as they are ("!$&'()*+,;=:@") is
// percent-encoded, so '%', '#', '?', spaces, UTF-8 and stray bytes all come out as %XX.
QByteArray FileUrlOfNativePath(const QByteArray& path);

// The path bytes a file URL names, or an empty array when Url is no local file: another scheme, a
// host other than "" or "localhost", a relative path, a query or fragment (a '?' or '#' in a name
// is written %3F or %23), a bad percent escape, or an encoded NUL.
QByteArray NativePathOfFileUrl(const QByteArray& url);

// Puts Paths (absolute, or taken against the current folder) into Data in all three forms, for
// pasting elsewhere as a move when Cut is set, else as a copy. Formats Data held before stay.
void SetClipboardFiles(QMimeData& data, const QStringList& paths, bool cut);
// The same for paths given as the file system's bytes (names that a QString cannot hold).
void SetClipboardNativeFiles(QMimeData& data, const QList<QByteArray>& paths, bool cut);

struct TClipboardFiles {
    // Every local file the data names, in its order, as the file system's bytes.
    QList<QByteArray> NativePaths;
    // Those of NativePaths whose names a QString holds exactly (decoding and encoding again gives
    // the same bytes), in the same order. A name that is not valid UTF-8 is left out here rather
    // than turned into the name of some other file.
    QStringList Paths;
    // The files were cut: a paste moves them. Otherwise they are copied.
    bool Cut = false;
    // Entries that named no local file (other schemes, remote hosts, malformed URLs), as they came.
    QList<QByteArray> Rejected;
    // The data named no entry at all.
    bool Empty() const { return NativePaths.isEmpty() && Rejected.isEmpty(); }
};

// Reads the files that Data offers. GNOME's form wins when its first line is "copy" or "cut";
// otherwise the URI list, cut only when KDE's flag says "1". Data with none of these gives an empty
// result.
TClipboardFiles ClipboardFiles(const QMimeData& data);

// Data offers files in one of the forms above. Only the list of formats is looked at, never the data:
// some owners change their clipboard once its files have been asked for (libfm forgets cut files).
bool OffersFiles(const QMimeData& data);

// An entry of Files that cannot be taken, as the user is shown it, and why.
struct TEntryNotTaken {
    QString Entry;
    QString Reason;
};
// The entries of Files a paste or a drop cannot take: the URLs that name no file of this computer,
// then the names that are not UTF-8 (the rest of the program addresses files by such names).
QList<TEntryNotTaken> EntriesNotTaken(const TClipboardFiles& files);

// The effect of files dragged over the open folder. Shift alone asks for a move and Ctrl alone for a
// copy, when the source allows it; otherwise a move when allowed, else a copy, else a link. While a
// drag that started in the file area itself may be under way (OwnDragUnderWay), nothing is
// accepted, so the file area never takes its own drag.
Qt::DropAction FileDropAction(Qt::KeyboardModifiers keys, Qt::DropActions allowed, bool ownDragUnderWay);

// A press in the file area turns into a drag of files once the pointer has moved more than 16
// pixels from where it was pressed, across or down.
inline constexpr int kFileDragDistance = 16;
bool FileDragStarts(const QPoint& pressed, const QPoint& now);
