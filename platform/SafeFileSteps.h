#pragma once
// The steps the units of the safe file layer are made of, for those units only (callers use
// SafeFile.h): each system call open to the tests' fault hook, the results every unit words alike,
// and the checks that a name still refers to the file a step expects. Each is described where it
// is defined: the results and their wording in SafeFile.cpp, the steps in SafeFileSteps.cpp, and
// the groups that name another unit there.
#include "platform/SafeFile.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace safe_file {

// Thrown only when the test hook stops a call; caught at the edge of every public call (Guarded).
// Clean-up is written out by hand (never left to destructors) so that a stop leaves what a killed
// process would leave.
struct TStopped {
    TSafeStep Step;
};

// The block in which files are written, copied and compared.
constexpr qint64 kChunk = 1 << 20;

// ---- one system call a step

int Fault(TSafeStep step);

// Runs one system call of a step, unless the test hook fails it first; -1 with errno on failure.
template <typename F>
int Sys(TSafeStep step, F call)
{
    if (const int error = Fault(step)) {
        errno = error;
        return -1;
    }
    int result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

TSafeResult Stopped(TSafeStep step);

// Runs the body of a public call: a stop by the test hook ends it where it is.
template <typename F>
TSafeResult Guarded(F call)
{
    try {
        return call();
    } catch (const TStopped& s) {
        return Stopped(s.Step);
    }
}

QByteArray Enc(const QString& path);

// A name to act on: a path, or a name in a folder held open (Dir), reached with the *at() calls, so
// that a folder that was checked once (a trash folder) cannot be swapped for another afterwards.
struct TAt {
    int Dir = AT_FDCWD;
    QByteArray Name;    // the path, or the name in Dir
    QString Shown;      // the whole path, for messages and results
    TAt(const QString& path);
    TAt(int dir, const QString& name, const QString& shown);
};

int LinkStep(TSafeStep step, const TAt& from, const TAt& to);
int RenameFlagsStep(TSafeStep step, const TAt& from, const TAt& to, unsigned flags);
int RenameStep(TSafeStep step, const TAt& from, const TAt& to);
bool NoReplaceUnsupported(int error);
bool NoHardLinks(int error);

// A descriptor closed when it goes.
class TFd {
public:
    explicit TFd(int fd = -1) : m_fd(fd) {}
    ~TFd() { reset(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// ---- results and their wording

TSafeResult Outcome(TSafeStatus status, TSafeStep step, int error, const QString& message);
TSafeResult ExistsResult(const QString& dest);
TSafeResult ProtectedResult(const QString& path);
TSafeResult OtherOwnerResult(const QString& path, uid_t owner);
TSafeResult ChangedResult(const QString& target);
TSafeResult Unsynced(TSafeResult flush, const QString& what);
TSafeResult Unchanged(TSafeResult r, const QString& originalAt);
TSafeResult Stranded(const QString& target, const QString& own, const QString& newAt, const TSafeResult& why);
TSafeResult NeitherPlaced(TSafeResult placed, const QString& target, const QString& originalAt, const QString& newAt,
                          const QString& where);
QString Quoted(const QString& path);
QString Quoted(const QString& from, const QString& to);
QString AsGiven(const QString& path, const QString& absolute, const QString& given);

// ---- names and files

void Remove(const TAt& at);
QString Absolute(const QString& path);
QString Resolve(const QString& path);
QString FolderOf(const QString& path);
TSafeFileId IdOf(const struct stat& st);
TSafeFileId IdOfName(const TAt& at);
bool IsThatFile(const struct stat& st, const TSafeFileId& id);
TSafeResult LstatStep(const QString& path, struct stat& st);
TSafeResult CheckTarget(const QString& target, const TSafeOptions& options, struct stat& st);
TSafeResult CheckUnchanged(const QString& target, const QString& targetName, const TSafeFileId& expected);

// A read lease on the file Path refers to while it is Expected, held from the last check of the file
// to the moment it is out of its name. Another program that opens the file for writing in between
// (an editor saving in place, which may keep the file's size and time, so that no check after the
// rename could see it) breaks the lease, which Broken then tells, and waits in its open until the
// lease goes; the file can then be put back first, so that the edit lands in it. A program that has
// the file open for writing already (the system refuses the lease for that) may write into it at any
// moment, after every check: WriterAtWork tells, and the file counts as changed. Where no lease can
// be had for another reason (another user's file, a volume without leases) Broken is always false
// and the checks by id stand alone. The lease goes with the object.
class TWriteWatch {
public:
    TWriteWatch(const QString& path, const TSafeFileId& expected);
    ~TWriteWatch();
    TWriteWatch(const TWriteWatch&) = delete;
    TWriteWatch& operator=(const TWriteWatch&) = delete;
    bool Broken() const;
    bool WriterAtWork() const { return m_writerAtWork; }
    void Release();

private:
    int m_fd = -1;
    bool m_held = false;
    bool m_writerAtWork = false;
};

// ---- flushing, placing and exchanging names

TSafeResult SyncFolder(const QString& folder);
TSafeResult MovedAndSynced(std::initializer_list<QString> folders, const QString& what);
TSafeResult Placed(const QString& path, const QString& originalAt, const QString& newAt);
void AddNote(TSafeResult& r, const QString& note);
TSafeResult LeftUnder(TSafeResult done, const QString& own, const QString& note);
// Whose the new file is to be: the user's, the model's where the process may give it away (a new
// name, a copy), or the model's without fail (a replacement: a file that changed owners behind the
// user's back would give another user's picture to this one).
enum class TOwnerRule { Own, ModelsIfAllowed, Models };
TSafeResult FinishTemp(const QString& temp, const struct stat* model, TOwnerRule owner, bool keepTime,
                       const QString& shownAs);
QString ShownAs(const QString& temp);
bool MarkOriginalAs(const TAt& at, const TSafeFileId& expected, const QString& own);
void UnmarkOriginal(const TAt& at);

// What a name of the layer's own holds after names were exchanged.
enum class TOut {
    Mine,       // the file that was there: nothing is exchanged (or everything is back)
    Wanted,     // the file looked for: it has left the user's name, which holds Mine now
    Other,      // someone else's file, which could not be put back
};

TSafeResult ExchangeFor(const QString& own, const QString& target, const TSafeFileId& wanted,
                        const TSafeFileId& mine, TOut& out);
TSafeResult ReserveName(const QString& folder, TSafeStep step, QString& reserved);
TSafeResult PlaceNoReplace(const TAt& source, const TAt& dest, bool userFile = false);
TSafeResult MoveAside(const QString& target, const TAt& aside, TSafeStep step, const TSafeFileId& expected,
                      bool& stranded, bool toRemove = false);

// ---- SafeReplace.cpp: new content in place of a file

TSafeResult WriteAllImpl(int fd, const QString& path, const char* data, qint64 size);
TSafeResult CreateTempBesideImpl(const QString& target, const QString& prefix, TTempFile& temp);
TSafeResult StartReplacement(const QString& temp, const QString& target, const QString& targetName,
                             const TSafeOptions& options, struct stat& st, TSafeFileId& expected);
TSafeResult ReplaceWithTempImpl(const QString& temp, const QString& targetName, const TSafeOptions& options);

// ---- SafeCopy.cpp: verified copies

TSafeResult CopyVerified(const QString& source, const QString& dest, bool keepOwner);
TSafeResult ReplaceByCopy(const QString& sourceName, const QString& targetName, const TSafeOptions& options, bool move);

// ---- SafeTrash.cpp: the trash

TSafeResult MoveToTrashImpl(const QString& path, const TSafeOptions& options, TTrashedFile* trashed,
                            const TSafeFileId* expected);

// ---- SafeMove.cpp: moves

TSafeResult RemoveCopiedSourceImpl(const QString& source, const TSafeFileId& copied);

} // namespace safe_file
