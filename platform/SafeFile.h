#pragma once
// The one way the program writes, moves or deletes a user's file. A user's picture is never lost:
// new content goes to a temporary file in the target's own folder and replaces the original by one
// rename only when it is complete and flushed; nothing replaces an existing file unless the caller
// asked for a replacement; a move across devices copies, compares and only then deletes; deleting
// sends the file to the freedesktop trash and never copies it there.
//
// Every call returns a TSafeResult and never throws. On failure the message names the step that
// failed, the file and the system's reason, and the files are as they were before the call (the
// exceptions are spelled out at each call, and the result's OriginalAt and NewAt always say where
// the files are). Before anything is replaced by a copy of another file, the two are compared by
// device and inode: a file is never copied over itself. A source is removed only while its name
// still refers to the file that was copied and verified, and a file is replaced only while its name
// refers to the file the new content was made from: another program that renames or rewrites files
// in the folder meanwhile (an editor's save, a sync tool) never gets another file removed or
// replaced in its place. The name is never looked at first and used after: the file is taken out
// of its name in one step (renamed to a name of the layer's own, or exchanged with the new file)
// and what came out is checked; anything else goes back.
//
// A file reached through a symbolic link is rewritten where it is, as editors do: the file the link
// leads to gets the new content (or goes to the trash), and the link stays as it was. That file is
// fixed when the temporary file is made beside it (CreateTempBeside), before the caller reads it: a
// name that leads to another file by the time of the replacement (a link put in the file's place, a
// link re-pointed or removed, a folder on the way replaced by a link) replaces nothing (Changed), so
// a file the command never read is never replaced.
#include "platform/SystemErrorText.h"
#include "platform/TempFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

struct stat;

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
    Unsynced,       // done: the new content is in place, but its folder could not be flushed, so a
                    // crash soon after might still undo it (Message says so); Ok() holds
    Exists,         // the destination exists and was left alone
    Protected,      // the file is read-only (this user may not write it) and the caller did not allow
                    // touching it
    SameFile,       // source and target are one file (a second path to it): nothing was done
    SourceKept,     // a move's copy is in place, but the source was kept: its name no longer refers
                    // to the file that was copied, or the copy is not yet safely on the disk
    Changed,        // the file to be replaced is no longer the one the new content was made from
                    // (another program rewrote it or put another file under its name): nothing
                    // was replaced
    Failed,         // see Step, Error and Message
};

// What a name referred to at one moment: the file (device and inode) and the state of its content.
// The source of a copy is compared by all of them before its name is removed, a file to be replaced
// before it is taken out of its place, and a picture that was shown before it is cut (operator==):
// anything done to the file moves its status change time, which no one can set back, so content
// rewritten in place with its old modification time put back is found too.
struct TSafeFileId {
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 Size = -1;
    qint64 ModifiedNs = 0;      // modification time, nanoseconds since the epoch
    qint64 ChangedNs = 0;       // status change time, nanoseconds since the epoch
    bool Valid() const { return Size >= 0; }
    bool operator==(const TSafeFileId&) const = default;
};

// The id of the regular file that Path names (symbolic links followed); not Valid when Path names
// no regular file.
TSafeFileId FileIdOf(const QString& path);

// Whether St, what Path names (not followed), is a regular file that this user may not write: the
// system's answer for the effective user (owner, groups, access lists), or a file without any write
// permission (which even the superuser, whom the system lets write anything, treats as protected).
// Such a file is replaced or deleted only when the user says so. A file on a read-only volume is
// not protected by that: writing to it fails, and says why.
bool IsWriteProtected(const QString& path, const struct stat& st);

// The one outcome of a call. Besides success or failure it names where the files are now:
// OriginalAt holds the file the call started from (the file to be replaced, the source of a copy or
// move, the file sent to the trash) and NewAt the new content (the written file, the copy, the
// moved file). An empty path: that file is gone as the call meant it to be (a replaced original, a
// removed temporary file, a moved source). A caller acts only on these: it never removes a
// temporary file that the result names (see Holds).
struct TSafeResult {
    TSafeStatus Status = TSafeStatus::Ok;
    TSafeStep Step = TSafeStep::None;  // the step that failed
    int Error = 0;                     // errno of that step
    QString Message;                   // for the user; empty on full success
    QString OriginalAt;
    QString NewAt;
    bool Changed = false;              // a file was placed, replaced, moved or removed
    TSafeFileId Copied;                // what was copied (copies and moves across devices)
    // Done: the new content is in place (perhaps not yet safely on the disk: Unsynced).
    bool Ok() const { return Status == TSafeStatus::Ok || Status == TSafeStatus::Unsynced; }
    // Whether Path is one of the files the result names, which the caller must leave alone.
    bool Holds(const QString& path) const;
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

// The note of a call that is done but whose folder could not be flushed: "<What>は完了しましたが、
// まだディスクに確実には記録されていません（<the system's reason>）。"
QString UnsyncedNote(const QString& what, int error);

// Short English name of a step ("rename", "trash information file"...), as the messages use it.
QString SafeStepName(TSafeStep step);

// Step failed with the system's Error, worded as every failure here: "<step> failed (<detail>): <reason>".
TSafeResult StepFailure(TSafeStep step, int error, const QString& detail);

// A replacement never gives a user's file to another owner: where the new file cannot be given the
// original's owner (the user may write another user's file, but not give files away), nothing is
// replaced and the message names the owner (Failed, step Chown, EPERM).

// A temporary file in the folder that holds Target (symbolic links to the target followed), for
// new content that will replace Target or be saved beside it. Temp.Fd is open for writing. Target's
// id is noted as it is now, before the caller reads it: ReplaceWithTemp and TrashAndReplaceWithTemp
// later replace Target only while it is still that file, unchanged.
TSafeResult CreateTempBeside(const QString& target, const QString& prefix, TTempFile& temp);

// Writes all of Data to Fd (the temporary file at Path, named in a failure).
TSafeResult WriteAll(int fd, const QString& path, const char* data, qint64 size);

// Copies the open file From (Source, named in a failure) into the temporary file Temp (made by
// CreateTempBeside), then reads the copy back through a new descriptor and compares it with
// Source. Temp stays open; on failure the caller removes it.
TSafeResult CopyToTemp(int from, const QString& source, const TTempFile& temp);

// Replaces Target by the complete temporary file Temp (made by CreateTempBeside): Temp is flushed,
// gets Target's permissions and, where the process may, its owner (and its modification time when
// asked), and takes Target's place; the folder is then flushed. Only the file Target was when Temp
// was made (or, for a temporary file made otherwise, when this call began) is replaced, and only as
// it was then: the two names are exchanged in one step and what came out is checked, a file that
// is not that one going back at once; anything else under the name, or content changed meanwhile,
// gives Changed and nothing is replaced. Where the volume cannot exchange names the original is
// renamed to a name of the layer's own beside it, checked, and the new file placed as PlaceNoReplace
// places a new name. On failure Target is untouched and Temp is removed; a file that another
// program's renames left under one of the layer's names and that could not go back is named by
// OriginalAt and the message. A read-only Target gives Protected unless allowed. A folder that cannot
// be flushed after the replacement gives Unsynced: done, Target holds the new content (the message
// says it is not yet safely on the disk). NewAt is Target once it holds the new content, OriginalAt
// Target while it still holds the original.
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

// The same for content that Fill puts into the temporary file (open, empty): a failure it gives
// ends the write there, Target as it was and the temporary file removed (kept only after a stop by
// the tests' hook, whose failure has no error number).
TSafeResult WriteThroughTemp(const QString& target, bool replace,
                             const std::function<TSafeResult(const TTempFile& temp)>& fill);

// Copies the regular file Source to Dest, never replacing a file of that name (Exists). The copy
// gets Source's permissions and modification time. On failure no part of Dest is left.
TSafeResult CopyNoReplace(const QString& source, const QString& dest);

// The folders a batch of moves has renamed files into and out of, flushed once each when the batch
// is over instead of twice for every file. A rename moves no content: until its folders are flushed
// a crash may undo it (the file keeps its old name), and one flush of a folder makes every rename
// in it last. Add and Flush may be called from any thread.
class TFolderFlushes {
public:
    TFolderFlushes();
    ~TFolderFlushes();  // flushes what is left
    TFolderFlushes(const TFolderFlushes&) = delete;
    TFolderFlushes& operator=(const TFolderFlushes&) = delete;
    void Add(const QString& folder);
    // Flushes each folder added since the last call, once. Returns how many folders it flushed; one
    // that cannot be flushed is noted in Unflushed.
    int Flush();
    // The folders that could not be flushed so far, each with the errno of its flush: a crash soon
    // after may still undo the renames in them.
    std::map<QString, int> Unflushed() const;

private:
    struct TData;
    std::unique_ptr<TData> m_data;
};

// Moves Source to Dest, never replacing a file of that name (Exists). On one device a rename (the
// two folders then flushed, or, with Flushes, left to it to flush once for the whole batch; a folder
// that cannot be flushed gives Unsynced); across devices (regular files only) a copy that is flushed
// and compared with Source before Source is removed as RemoveCopiedSource removes it. On failure
// Source stays where it was and no part of Dest is left.
TSafeResult MoveVerified(const QString& source, const QString& dest, TFolderFlushes* flushes = nullptr);

// SameFile (with the message for the user) when Source and Target are one file, compared by device
// and inode with symbolic links followed: a second path through a bind mount, a linked folder, a
// case-blind volume or a hard link. Else Ok: they are different files, or one of them is missing.
TSafeResult CheckNotSameFile(const QString& source, const QString& target);

// Replaces the existing regular file Target by a verified copy of the regular file Source (made in
// a temporary file beside Target, with Source's modification time and Target's permissions and
// owner, renamed over Target). Source and Target that are one file (a second path through a bind
// mount, a linked folder or a hard link) give SameFile and nothing is done. A read-only Target gives
// Protected unless allowed. OriginalAt is Source, NewAt Target once it is replaced.
TSafeResult CopyReplacing(const QString& source, const QString& target, const TSafeOptions& options = {});

// CopyReplacing, then Source is removed: only once the copy is safely on the disk and only while
// Source's name still refers to the file copied (RemoveCopiedSource); else SourceKept and Source
// stays (OriginalAt Source, NewAt Target).
TSafeResult MoveReplacing(const QString& source, const QString& target, const TSafeOptions& options = {});

// Removes the source of a finished copy, but only while its name still refers to the file that was
// copied, unchanged (Copied: the same device, inode, size, modification time and status change
// time). The name is first renamed to one of the layer's own beside it, in one step, and only the
// file copied is removed from there; anything else goes back to its name. A name that refers to
// anything else (a file put there meanwhile, a symbolic link, a pipe, the file rewritten in place)
// is kept: SourceKept, with a message for the user. OriginalAt is empty once the source is removed,
// else Source (or, when what came out could not go back, the name it is under, which the message
// gives).
TSafeResult RemoveCopiedSource(const QString& source, const TSafeFileId& copied);

// Sends Path to the trash of its own volume: $XDG_DATA_HOME/Trash for the home volume, else
// "<mount>/.Trash/<uid>" or "<mount>/.Trash-<uid>". Never copies across devices: a file that cannot
// be renamed into a trash on its volume stays and the failure is reported. Trashed, when given,
// says where it went. Folders that cannot be flushed afterwards give Unsynced.
TSafeResult MoveToTrash(const QString& path, const TSafeOptions& options = {}, TTrashedFile* trashed = nullptr);

// Sends Target to the trash and puts the complete temporary file Temp in its place (flushed, with
// Target's permissions, owner and, when asked, modification time). Target is replaced only while it
// is the file it was, unchanged, as ReplaceWithTemp checks (else Changed). Where the volume can
// exchange names, Target's name holds either the original or the new file at every moment: where
// it has hard links the original gains its trash name first, then the two swap names in one
// exchange; without links the original goes from Temp's name into the trash after the exchange.
// Without the exchange the original goes into the trash, is checked there, and the new file takes
// the free name as PlaceNoReplace places any new name (no-replace rename, link, or a name of our own
// made exclusively and renamed over). On failure the original is back at Target and Temp is removed,
// except after a double fault, which the result names: the original under Temp's name and the new
// file at Target (the exchange done, the move into the trash and the swap back both failed), or the
// original in the trash and the new file at Temp (placing and putting back both failed). A trash
// folder that cannot be flushed gives Unsynced.
TSafeResult TrashAndReplaceWithTemp(const QString& temp, const QString& target,
                                    const TSafeOptions& options = {}, TTrashedFile* trashed = nullptr);

// The trash folder for files of the volume mounted at Topdir: "<Topdir>/.Trash/<uid>" when
// "<Topdir>/.Trash" is a real folder (not a symbolic link) with the sticky bit, else
// "<Topdir>/.Trash-<uid>"; with Create, the folder and its "files" and "info" are made (mode 0700).
// Each of the three must be a real folder owned by this user: one that another user owns (on a
// shared card anyone may make them) is passed over, for what went into it would be theirs. Empty
// when there is none (or it cannot be made); Refused then names a trash passed over for its owner.
QString VolumeTrashFolder(const QString& topdir, bool create, QString* refused = nullptr);

// The home trash: $XDG_DATA_HOME/Trash, by default ~/.local/share/Trash.
QString HomeTrashFolder();

// The names of this program's temporary files beside a user's files: ".orvi-", "FLLLR" (lossless
// turns), "FLL" (lossless trims) or "RETAG" (marker edits), then 16 letters and digits, then ".tmp"
// (see CreateTempFileIn). A name alone proves nothing: RemoveStaleTempFiles also asks for the mark.
bool IsOwnTempName(QStringView name);

// How long a temporary file of ours must have been left untouched (its status change time) before
// it counts as left behind by a killed process: no operation under way leaves its file that long.
constexpr qint64 kStaleTempSeconds = 3600;

// Clears the leftovers among Names (file names in Folder, as a listing found them) that this
// program can prove it made: a name of IsOwnTempName's shape, the mark CreateTempFileIn set on the
// file under that very name (IsMarkedTempFile; where the volume keeps no marks nothing is cleared), a
// regular file owned by this user, not read-only, and stale. Nothing is touched in a folder whose
// permissions do not let this user write in it (the superuser's power to write anywhere aside). A
// ".orvi-" or "FLL" file only ever holds new content or a copy, whose original is elsewhere: it is
// removed. A turn's or a marker edit's file may hold the only copy of the user's edit: it goes to
// the trash, never to nothing. Returns how many were cleared.
int RemoveStaleTempFiles(const QString& folder, const QStringList& names);

// For tests: when set, called before each step is tried. 0 lets the step run; a positive errno
// makes it fail with that error; kSafeFileStop ends the call at that point as if the process had
// been killed, with no clean-up of any kind.
constexpr int kSafeFileStop = -1;
extern std::function<int(TSafeStep step)> SafeFileFaultHook;

// For tests: a file system without some features, as the layer sees it: without HardLinks every
// link fails with EPERM, without RenameFlags every rename with flags (no-replace, exchange) fails
// with EINVAL, as on some network and FAT volumes.
struct TSafeFileSystem {
    bool HardLinks = true;
    bool RenameFlags = true;
};
extern TSafeFileSystem SafeFileSystemForTests;

// For tests: when set, the time (seconds since the epoch) that the age of temporary files is
// measured against; else the clock.
extern std::function<qint64()> SafeFileClockHook;
