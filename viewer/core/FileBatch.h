#pragma once
// The batch copy, move and delete of the marked files (also used for paste and drops). Runs on a
// worker thread: every file goes through the safe file layer, a name collision is put to the caller,
// the batch can be cancelled between files, and the result says file by file what was done and
// what was not, and why. There is no undo; deleted files go to the trash.
//
// Rules the batch keeps:
// - Nothing replaces an existing file without a Replace answer; a read-only target is asked about
//   on its own (Target Protected), and a Replace "for all" given for a writable target does not
//   cover read-only ones. A replacement is a verified copy in a temporary file beside the target,
//   renamed over it in one step.
// - A read-only file, or a folder holding one, is not sent to the trash without asking (Kind
//   ProtectedDelete: Replace means "delete it", anything else leaves it).
// - Copying or moving a file into the folder it is in does nothing for that file (Unchanged).
// - A folder is never copied or moved into itself or one of its own folders (Failed).
// - A move across devices copies, flushes, compares and only then deletes the source.
// - Folders are copied file by file (folders made as needed); moved by one rename on one device,
//   else file by file with the emptied source folders removed at the end.
// - A move that replaces a file copies the source over the target (verified, as for a copy) and
//   removes the source only after the target holds the new content on the disk, and only while the
//   source's name still refers to the file copied.
// - A source and a target that are one file (a second path through a bind mount, a hard link) are
//   never copied over each other: the file is skipped with a message.
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

enum class TBatchOperation { Copy, Move, Delete };

enum class TCollisionChoice { Replace, Skip, KeepBoth };

struct TCollisionAnswer {
    TCollisionChoice Choice = TCollisionChoice::Skip;
    bool ForAll = false;    // the same answer for every later question of the same kind
};

// One question for the caller.
struct TCollision {
    enum TKind {
        Exists,             // Target exists (for a folder source Replace merges into the folder)
        ProtectedDelete,    // Source is read-only (or a folder holding such files) and about to go to the trash
    };
    TKind Kind = Exists;
    QString Source;
    QString Target;         // empty for ProtectedDelete
    bool TargetProtected = false;   // the existing target is read-only
    bool TargetIsFolder = false;
    bool SourceIsFolder = false;
};

enum class TFileOutcome {
    Done,
    Unchanged,  // nothing to do: the file is already in that folder
    Skipped,    // the user said skip (or left a read-only file alone)
    Failed,     // see Message
    Cancelled,  // the batch was cancelled before this file
};

struct TBatchFileResult {
    QString Source;
    QString Target;         // where it went (copy and move; the trashed name for delete)
    TFileOutcome Outcome = TFileOutcome::Cancelled;
    QString Message;        // why it was not done; the safe layer's message for a failure; for a
                            // file done, what the user should still know (not yet safely on disk)
};

struct TBatchRequest {
    TBatchOperation Operation = TBatchOperation::Copy;
    QStringList Sources;    // absolute paths of files or folders
    QString Destination;    // the folder for copy and move
    // Files worked on at the same time (each source whole by one worker); 0: one per usable CPU, at
    // most 8. Flushing each copy to the disk waits on the disk, so several at once save time; a move
    // within one device is renames only and gets one worker.
    int Threads = 0;
    // Entries the files came with that name nothing the batch can work on (a pasted or dropped URL
    // of another computer, a name that is not UTF-8), each with why in Message: the batch leaves
    // them alone and the summary counts and names them among the files not done.
    std::vector<TBatchFileResult> NotTaken {};
};

struct TBatchCallbacks {
    // Called on a worker for each collision, one question at a time; without it every collision is
    // skipped.
    std::function<TCollisionAnswer(const TCollision&)> Collision;
    // Called before each file (and once at the end with Done == Total): top-level items done, their
    // number and the name being worked on (inside a folder, the file in it). Called on the workers,
    // one call at a time.
    std::function<void(int done, int total, const QString& current)> Progress;
    // Set from any thread; looked at between files (a file under way is finished).
    const std::atomic<bool>* Cancel = nullptr;
};

struct TBatchReport {
    std::vector<TBatchFileResult> Files;    // one per source, in the order given
    // Files inside folders that were not done (the folder itself is then reported as not done).
    std::vector<TBatchFileResult> Inner;
    bool Cancelled = false;
    int Count(TFileOutcome outcome) const;
    bool AllDone() const;   // every source Done or Unchanged
    bool HasNotes() const;  // a source Done with a message
};

// Runs the whole batch; blocks until it is over. Meant for a worker thread.
TBatchReport RunFileBatch(const TBatchRequest& request, const TBatchCallbacks& callbacks = {});

// "name (2).jpg", "name (3).jpg"...: the first name in Folder that is free, for Name.
QString FreeNameBeside(const QString& folder, const QString& name);

// What the user is told at the end of a batch: a heading that says how many were done, then one line
// per file that was not done (and why) or that was done with something still to know.
struct TBatchSummary {
    QString Heading;
    QString ListTitle;      // over Lines: what they are
    QStringList Lines;
    // Something went wrong (a file failed, or is not yet safely on the disk). Files the user chose to
    // skip or leave, and files not reached after a cancel, are no fault: the summary then informs.
    bool Failure = false;
    QString Text() const;   // the heading, the title and the lines, one a line
};
TBatchSummary SummarizeBatch(const TBatchRequest& request, const TBatchReport& report);
// SummarizeBatch as one text.
QString BatchSummary(const TBatchRequest& request, const TBatchReport& report);
// One line for the status bar: what the batch did, e.g. "12 個のファイルをコピーしました".
QString BatchDoneLine(const TBatchRequest& request, const TBatchReport& report);
