#pragma once
// The one way the program writes, moves or deletes a user's file. A user's picture is never lost:
// new content goes to a temporary file in the target's own folder and replaces the original by one
// rename only when it is complete and flushed; nothing replaces an existing file unless the caller
// asked for a replacement; a move across devices copies, compares and only then deletes; deleting
// sends the file to the freedesktop trash and never copies it there.
//
// Every call returns a TSafeResult and never throws. On failure the message names the step that
// failed, the file and the system's reason, and the files are as they were before the call (the
// exceptions are spelled out at each call).
#include "platform/TempFile.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

// The steps a call is made of; a failure names one of them.
enum class TSafeStep {
    None,
    CreateTemp,     // making the temporary file
    Open,           // opening or examining a file
    Write,          // writing the temporary file
    Sync,           // flushing the temporary file to the disk
    Chown,          // giving the new file the original's owner
    Chmod,          // giving the new file the original's permissions
    SetTime,        // giving the new file the original's modification time
    Rename,         // renaming a file into place
    Link,           // linking a file under a second name
    Unlink,         // removing a name
    SyncFolder,     // flushing a folder after a rename
    TrashInfo,      // writing the trash's information file
    TrashRename,    // moving the file into the trash (or back out of it)
    Copy,           // reading the source while copying to another device
    Compare,        // comparing the copy with the source
};

enum class TSafeStatus {
    Ok,
    Exists,         // the destination exists and was left alone
    Protected,      // the file is read-only and the caller did not allow touching it
    Failed,         // see Step, Error and Message
};

struct TSafeResult {
    TSafeStatus Status = TSafeStatus::Ok;
    TSafeStep Step = TSafeStep::None;  // the step that failed
    int Error = 0;                     // errno of that step
    QString Message;                   // one sentence for the user; empty on success
    bool Ok() const { return Status == TSafeStatus::Ok; }
};

struct TSafeOptions {
    bool KeepModificationTime = false; // the new file gets the original's modification time
    bool AllowProtected = false;       // a read-only original may be replaced or deleted
};

// Where a file went in the trash.
struct TTrashedFile {
    QString OriginalPath;   // absolute
    QString TrashedPath;    // ".../files/<name>"
    QString InfoPath;       // ".../info/<name>.trashinfo"
};

// Short English name of a step ("rename", "trash information file"...), as the messages use it.
QString SafeStepName(TSafeStep step);

// The system's text for the error number Error.
QString SystemErrorText(int error);

// Step failed with the system's Error, worded as every failure here: "<step> failed (<detail>): <reason>".
TSafeResult StepFailure(TSafeStep step, int error, const QString& detail);

// A temporary file in the folder that holds Target (symbolic links to the target followed), for
// new content that will replace Target or be saved beside it. Temp.Fd is open for writing.
TSafeResult CreateTempBeside(const QString& target, const QString& prefix, TTempFile& temp);

// Writes all of Data to Fd (the temporary file at Path, named in a failure).
TSafeResult WriteAll(int fd, const QString& path, const char* data, qint64 size);

// Copies the open file From (Source, named in a failure) into the temporary file Temp (made by
// CreateTempBeside), then reads the copy back through a new descriptor and compares it with
// Source. Temp stays open; on failure the caller removes it.
TSafeResult CopyToTemp(int from, const QString& source, const TTempFile& temp);

// Replaces Target by the complete temporary file Temp (made by CreateTempBeside): Temp is flushed,
// gets Target's permissions and, where the process may, its owner (and its modification time when
// asked), and is renamed over Target; the folder is then flushed. On failure Target is untouched
// and Temp is removed. A read-only Target gives Protected unless allowed. The one failure after
// which Target already holds the new content is SyncFolder (the message says so).
TSafeResult ReplaceWithTemp(const QString& temp, const QString& target, const TSafeOptions& options = {});

// Saves the complete temporary file Temp under the new name Dest, never replacing a file of that
// name (Exists, Temp removed). The new file gets Model's permissions and, when asked, Model's
// modification time (Model empty: permissions 0666 less the umask). On failure Temp is removed.
TSafeResult SaveTempAs(const QString& temp, const QString& dest, const QString& model,
                       const TSafeOptions& options = {});

// Writes Data as the file Target through a temporary file beside it: with Replace an existing
// Target is replaced (ReplaceWithTemp), without it a file of that name is never replaced (Exists).
// Abort, when given, is read between blocks and before Target is touched; once it is true the write
// fails (ECANCELED). Written, when given, gets the bytes written so far after each block. On
// failure Target is as it was and no temporary file is left.
TSafeResult WriteFileSafely(const QString& target, const QByteArray& data, bool replace,
                            const std::atomic<bool>* abort = nullptr,
                            const std::function<void(qint64 written)>& written = {});

// Copies the regular file Source to Dest, never replacing a file of that name (Exists). The copy
// gets Source's permissions and modification time. On failure no part of Dest is left.
TSafeResult CopyNoReplace(const QString& source, const QString& dest);

// Moves Source to Dest, never replacing a file of that name (Exists). On one device a rename;
// across devices (regular files only) a copy that is flushed and compared with Source before Source
// is deleted. On failure Source stays where it was and no part of Dest is left.
TSafeResult MoveVerified(const QString& source, const QString& dest);

// Sends Path to the trash of its own volume: $XDG_DATA_HOME/Trash for the home volume, else
// "<mount>/.Trash/<uid>" or "<mount>/.Trash-<uid>". Never copies across devices: a file that cannot
// be renamed into a trash on its volume stays and the failure is reported. Trashed, when given,
// says where it went.
TSafeResult MoveToTrash(const QString& path, const TSafeOptions& options = {}, TTrashedFile* trashed = nullptr);

// Sends Target to the trash and puts the complete temporary file Temp in its place (flushed, with
// Target's permissions, owner and, when asked, modification time). At every moment Target's name
// holds either the original or the new file, and the original is either at Target or in the trash
// with its information file. On failure the original is back at Target and Temp is removed.
TSafeResult TrashAndReplaceWithTemp(const QString& temp, const QString& target,
                                    const TSafeOptions& options = {}, TTrashedFile* trashed = nullptr);

// The trash folder for files of the volume mounted at Topdir: "<Topdir>/.Trash/<uid>" when
// "<Topdir>/.Trash" is a real folder (not a symbolic link) with the sticky bit, else
// "<Topdir>/.Trash-<uid>"; with Create, the folder and its "files" and "info" are made (mode 0700).
// Empty when there is none (or it cannot be made).
QString VolumeTrashFolder(const QString& topdir, bool create);

// The home trash: $XDG_DATA_HOME/Trash, by default ~/.local/share/Trash.
QString HomeTrashFolder();

// For tests: when set, called before each step is tried. 0 lets the step run; a positive errno
// makes it fail with that error; kSafeFileStop ends the call at that point as if the process had
// been killed, with no clean-up of any kind.
constexpr int kSafeFileStop = -1;
extern std::function<int(TSafeStep step)> SafeFileFaultHook;
