#pragma once
// The import of a camera medium's files, once the list of what goes where is made: each file is
// copied or moved to its new name in the destination, in list order. No widgets; it runs on a
// worker (see TImportRunner) and puts its questions to the caller.
//
// Rules the import keeps:
// - Nothing replaces an existing file: a target that exists is a failed copy, asked about.
// - A copy is made in a temporary file beside the target, flushed, read back and compared with the
//   source, and only then given its name; a failed copy leaves no part of itself behind.
// - A move deletes its source only after its copy is flushed and compared (on one file system the
//   source is renamed instead, never over an existing file; a rename that cannot be done is a copy).
//   A source that cannot be deleted is an error of that file; its copy stays and the import goes on.
// - A folder that cannot be made or a copy that fails is asked about: Retry tries the file again
//   (folder first), Cancel ends the import. An abort ends it between files.
// - The import succeeds only when every file was done; otherwise the report names each file that
//   was not, and why.
// - Sizes and free space are 64-bit; the free space is checked before the first copy.
//
// Several files are made ready at once (each copy is flushed and compared under a temporary name
// beside its target, which waits on the disk), but the import is seen as if they were done one after
// another in list order: a file gets its name, its source is removed, it is told and asked about
// only in its turn, and two files sharing a name are never worked on together. When a question
// comes, no file after the one asked about is in the destination or gone from the source; after a
// Cancel or an abort the copies made ready for those files are removed again (with the folders made
// for them that stayed empty) and they are reported as not reached.
#include "viewer/core/FileBatch.h"  // TBatchSummary

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

enum class TImportMode { Copy, Move };

struct TImportJob {
    QString Source;     // full path of the file on the medium
    QString Target;     // full path of the new file, inside the destination
    qint64 Size = 0;    // the source's size in bytes
};

struct TImportRequest {
    std::vector<TImportJob> Jobs;   // the checked files, in list order
    TImportMode Mode = TImportMode::Copy;
    QString Destination;            // the destination folder; every target lies inside it
    // Files worked on at the same time; 0: 16. Each copy waits on the disk for its flush, and a
    // disk takes many flushes at once much faster than one after another, on few CPUs as on many.
    int Threads = 0;
};

// A file's state, as its row shows it.
enum class TImportStatus {
    NotReached,         // not started (the import ended before it)
    Processing,         // "処理中"
    Copied,             // "コピー完了"
    Moved,              // "移動成功"
    SourceNotDeleted,   // "コピー元削除失敗": copied, but the source could not be deleted
    Failed,             // "(失敗)"
};

// The row's status text of Status ("" for NotReached).
QString ImportStatusText(TImportStatus status);

// A question for the caller after a failure.
struct TImportQuestion {
    enum TKind {
        Folder,     // the target's folder could not be made
        Copy,       // the file could not be copied (or moved); an existing target is one
    };
    TKind Kind = Copy;
    int Index = 0;      // of the job
    QString Source;
    QString Target;
    QString Message;    // what failed and the system's reason
    QString Text;       // the question's text for the user
};

enum class TImportAnswer { Retry, Cancel };

struct TImportCallbacks {
    // Asked on a failure, on the thread that runs the import; without it the answer is Cancel.
    std::function<TImportAnswer(const TImportQuestion&)> Question;
    // A job's turn came (Processing) or it ended (its final status; Message says why for an error),
    // in list order. Called on the thread that runs the import.
    std::function<void(int index, TImportStatus status, const QString& message)> Status;
    // Set from any thread: no further file is started.
    const std::atomic<bool>* Abort = nullptr;
};

struct TImportJobResult {
    TImportStatus Status = TImportStatus::NotReached;
    QString Message;    // what failed; for a file done, what is still to know (not yet safely on
                        // the disk), else empty
};

struct TImportReport {
    std::vector<TImportJobResult> Jobs;     // one per job, in the request's order
    int Errors = 0;         // files Failed or SourceNotDeleted
    bool Aborted = false;   // cancelled (at a question) or aborted; the files it kept from being
                            // tried are NotReached
    // Every job copied (or moved), no error, not aborted: the medium may be ejected.
    bool Success() const;
};

// Runs the import; blocks until it is over. Meant for a worker thread.
TImportReport RunImport(const TImportRequest& request, const TImportCallbacks& callbacks = {});

// The free space at the destination beside what the jobs need.
struct TImportSpace {
    bool Known = false;     // the free space could be read
    qint64 Needed = 0;      // sum of the jobs' sizes
    qint64 Available = 0;   // bytes the destination's file system gives this user
    bool Enough() const { return !Known || Available >= Needed; }
};

// Reads the free space of the file system that holds Destination (or its nearest existing folder).
TImportSpace ImportSpace(const TImportRequest& request);

// The question put to the user when the space is not enough (sizes in MB).
QString ImportSpaceQuestion(const TImportSpace& space);

// The command's word for the user: "コピー" or "移動".
QString ImportVerb(TImportMode mode);

// For the end of an import: "コピー完了しました" ("移動完了しました") when it succeeded, else what
// was done, then each file done with a note (not yet safely on the disk), each file whose source was
// kept after a move and each file that was not done, with the reason.
TBatchSummary ImportSummary(const TImportRequest& request, const TImportReport& report);

// How the rows of an import's list ended. The window sets Rows, Taken and Unchecked; TallyReport
// adds the checked rows' outcomes.
struct TImportTally {
    int Rows = 0;       // rows of the list
    int Done = 0;       // their file is in the destination (copied or moved, also with the source kept)
    int Taken = 0;      // left unchecked: the target's name was taken
    int Unchecked = 0;  // left unchecked otherwise
    int Failed = 0;
    int NotReached = 0; // checked, but the import ended before them
    int SourceKept = 0; // moved files whose source could not be deleted
    bool Aborted = false;
    int NotImported() const { return Rows - Done; }
    // Every row imported without an error.
    bool Complete() const { return !Aborted && Rows > 0 && NotImported() == 0 && Failed == 0 && SourceKept == 0; }
    // Every row imported without an error but those the user unchecked: only then may the medium be
    // ejected or its device stopped.
    bool MayEject() const
    {
        return !Aborted && Done > 0 && NotImported() == Unchecked && Failed == 0 && SourceKept == 0;
    }
};
void TallyReport(TImportTally& tally, const TImportReport& report);

// The import's last word for the status line: "コピー完了しました" ("移動完了しました") when complete;
// else what was done, that it was cancelled when the cancel kept files from being tried, and how many
// files were not imported and why.
QString ImportEndText(TImportMode mode, const TImportTally& tally);

// Makes the folder Path with all its parents; an existing folder counts as made. False for an empty
// path or when a folder could not be made (Error, when given, gets the system's error number). The
// parent of each folder made is flushed, so that a file flushed into it is not lost with it. Made,
// when given, gets each folder this call made, outer first.
bool ForceFolder(const QString& path, int* error = nullptr, QStringList* made = nullptr);
