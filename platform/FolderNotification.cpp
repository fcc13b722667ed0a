#include "platform/FolderNotification.h"

#include "platform/WindowMessages.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bounds for watching a subtree: deeper folders and watches beyond the budget are left out.
constexpr int kMaxSubtreeDepth = 64;
constexpr std::size_t kMaxWatches = 16384;
constexpr int kMaxReadsPerBatch = 16;

constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kWriteEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;

bool Has(TNotifyOptions options, TNotifyOption o) { return (options & NotifyBit(o)) != 0; }

// The inotify events a watch has to ask for so that every chosen kind of change is seen.
std::uint32_t WatchMask(TNotifyOptions options, bool subtree)
{
    std::uint32_t mask = 0;
    if (Has(options, TNotifyOption::noFilename) || Has(options, TNotifyOption::noDirname))
        mask |= kNameEvents;
    if (Has(options, TNotifyOption::noAttributes))
        mask |= IN_ATTRIB;
    if (Has(options, TNotifyOption::noSize) || Has(options, TNotifyOption::noLastWrite))
        mask |= kWriteEvents;
    if (Has(options, TNotifyOption::noLastAccess))
        mask |= IN_ACCESS;
    if (Has(options, TNotifyOption::noCreation))
        mask |= IN_CREATE;
    if (subtree)
        mask |= IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO; // to follow folders coming and going
    return mask | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;
}

// Whether one event is a change of a chosen kind.
bool Matches(TNotifyOptions options, std::uint32_t mask)
{
    const bool isDir = (mask & IN_ISDIR) != 0;
    if ((mask & kNameEvents) && Has(options, isDir ? TNotifyOption::noDirname : TNotifyOption::noFilename))
        return true;
    if ((mask & IN_ATTRIB) && Has(options, TNotifyOption::noAttributes))
        return true;
    if ((mask & kWriteEvents) && (Has(options, TNotifyOption::noSize) || Has(options, TNotifyOption::noLastWrite)))
        return true;
    // Listing a folder reads it too; only reads of files count as accesses.
    if ((mask & IN_ACCESS) && !isDir && Has(options, TNotifyOption::noLastAccess))
        return true;
    if ((mask & IN_CREATE) && Has(options, TNotifyOption::noCreation))
        return true;
    return false;
}

std::string WithoutFinalSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string Join(const std::string& folder, const char* name)
{
    return folder.back() == '/' ? folder + name : folder + '/' + name;
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// The worker: waits on the inotify descriptor and the stop event, and posts WM_FOLDERCHANGED to the
// window for every batch of events that holds a change of a chosen kind.
class TDirThread {
public:
    TDirThread(QObject* window, const QString& directory, bool subtree, TNotifyOptions options)
        : m_window(window), m_root(WithoutFinalSlash(QFile::encodeName(directory).toStdString())), m_subtree(subtree),
          m_options(options), m_mask(WatchMask(options, subtree))
    {
        m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_stopFd < 0)
            return;
        // The folder itself is watched before Start returns, so that no change made right after it
        // is missed; subfolders are added by the worker.
        m_inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_inotifyFd >= 0 && !m_root.empty()) {
            m_rootWd = ::inotify_add_watch(m_inotifyFd, m_root.c_str(), m_mask);
            if (m_rootWd >= 0)
                m_paths.emplace(m_rootWd, m_root);
        }
        if (m_rootWd < 0)
            CloseFd(m_inotifyFd); // nothing to watch: the worker ends at once
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            m_paths.clear();
            CloseFd(m_inotifyFd);
        }
    }

    ~TDirThread()
    {
        Stop();
        CloseFd(m_inotifyFd); // normally closed by the worker as it ends
        CloseFd(m_stopFd);
    }

    TDirThread(const TDirThread&) = delete;
    TDirThread& operator=(const TDirThread&) = delete;

    bool Started() const { return m_thread.joinable(); }

    void Stop()
    {
        if (!m_thread.joinable())
            return;
        const std::uint64_t one = 1;
        ssize_t n;
        do {
            n = ::write(m_stopFd, &one, sizeof one);
        } while (n < 0 && errno == EINTR);
        // The counter cannot overflow from a few writes; on any other failure the worker may
        // already be gone, and the join below is then immediate.
        m_thread.join();
    }

private:
    void Run()
    {
        if (m_inotifyFd < 0)
            return;
        if (m_subtree)
            AddSubtree(m_root, 0);
        Loop();
        m_paths.clear();
        CloseFd(m_inotifyFd);
    }

    void Loop()
    {
        for (;;) {
            pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {m_inotifyFd, POLLIN, 0}};
            const int r = ::poll(fds, 2, -1);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[0].revents != 0)
                return;
            if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL))
                return;
            if (!(fds[1].revents & POLLIN))
                continue;
            bool changed = false;
            bool rootGone = false;
            const bool readable = ReadBatch(changed, rootGone);
            if (changed || rootGone)
                PostMessage(m_window, WM_FOLDERCHANGED, 0, 0);
            if (!readable || rootGone)
                return;
        }
    }

    // Reads what the descriptor holds now (a bounded number of reads, so that a flood of events does
    // not keep the stop event waiting). Returns false on a read error.
    bool ReadBatch(bool& changed, bool& rootGone)
    {
        alignas(inotify_event) char buffer[16 * 1024];
        for (int reads = 0; reads < kMaxReadsPerBatch; ++reads) {
            const ssize_t n = ::read(m_inotifyFd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errno == EAGAIN || errno == EWOULDBLOCK;
            }
            if (n == 0)
                return false;
            std::size_t offset = 0;
            const std::size_t size = static_cast<std::size_t>(n);
            while (size - offset >= sizeof(inotify_event)) {
                inotify_event ev;
                std::memcpy(&ev, buffer + offset, sizeof ev);
                const std::size_t nameOffset = offset + sizeof(inotify_event);
                if (ev.len > size - nameOffset)
                    break; // cut short: the kernel never does this, but do not walk past the data
                const char* namePtr = buffer + nameOffset;
                const std::string name(namePtr, ::strnlen(namePtr, ev.len));
                offset = nameOffset + ev.len;
                Handle(ev, name, changed, rootGone);
                if (rootGone)
                    return true;
            }
        }
        return true;
    }

    void Handle(const inotify_event& ev, const std::string& name, bool& changed, bool& rootGone)
    {
        if (ev.mask & IN_Q_OVERFLOW) {
            // Events were lost: report a change and pick up folders whose creation went unseen.
            changed = true;
            if (m_subtree)
                AddSubtree(m_root, 0);
            return;
        }
        if (ev.wd == m_rootWd && (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))) {
            rootGone = true;
            return;
        }
        const auto it = m_paths.find(ev.wd);
        if (it == m_paths.end())
            return; // a watch already dropped: its folder left the tree
        if (ev.mask & IN_IGNORED) {
            m_paths.erase(it);
            return;
        }
        if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF))
            return; // a subfolder: its parent's watch reports it by name
        if (!name.empty() && (ev.mask & IN_ISDIR) && m_subtree) {
            const std::string path = Join(it->second, name.c_str());
            if (ev.mask & IN_MOVED_FROM)
                RemoveSubtree(path);
            if (ev.mask & (IN_CREATE | IN_MOVED_TO))
                AddSubtree(path, Depth(path));
        }
        if (Matches(m_options, ev.mask))
            changed = true;
    }

    // How many levels below the root a folder is.
    int Depth(const std::string& path) const
    {
        int depth = 0;
        bool inName = false;
        for (std::size_t i = m_root.size(); i < path.size(); ++i) {
            const bool slash = path[i] == '/';
            if (!slash && !inName)
                ++depth;
            inName = !slash;
        }
        return depth;
    }

    // Watches the folder at `path` (unless it is the root) and every folder below it, iteratively.
    void AddSubtree(const std::string& path, int depth)
    {
        std::vector<std::pair<std::string, int>> pending{{path, depth}};
        while (!pending.empty()) {
            auto [folder, level] = std::move(pending.back());
            pending.pop_back();
            if (folder != m_root) {
                if (m_paths.size() >= kMaxWatches)
                    return;
                const int wd = ::inotify_add_watch(m_inotifyFd, folder.c_str(), m_mask | IN_DONT_FOLLOW);
                if (wd < 0)
                    continue;
                m_paths[wd] = folder;
            }
            if (level >= kMaxSubtreeDepth)
                continue;
            DIR* dir = ::opendir(folder.c_str());
            if (!dir)
                continue;
            const int dfd = ::dirfd(dir);
            while (const dirent* entry = ::readdir(dir)) {
                const char* n = entry->d_name;
                if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0)
                    continue;
                bool isDir = entry->d_type == DT_DIR;
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    isDir = ::fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                }
                if (isDir)
                    pending.emplace_back(Join(folder, n), level + 1);
            }
            ::closedir(dir);
        }
    }

    // Drops the watches of a folder that left the subtree and of everything below it.
    void RemoveSubtree(const std::string& path)
    {
        const std::string below = Join(path, "");
        for (auto it = m_paths.begin(); it != m_paths.end();) {
            if (it->first != m_rootWd && (it->second == path || it->second.compare(0, below.size(), below) == 0)) {
                ::inotify_rm_watch(m_inotifyFd, it->first);
                it = m_paths.erase(it);
            } else {
                ++it;
            }
        }
    }

    QObject* const m_window;
    const std::string m_root;
    const bool m_subtree;
    const TNotifyOptions m_options;
    const std::uint32_t m_mask;
    int m_stopFd = -1;
    int m_inotifyFd = -1;
    int m_rootWd = -1;
    std::unordered_map<int, std::string> m_paths; // watch -> folder; used by the worker only
    std::thread m_thread;
};

TfisFileNotification::TfisFileNotification(QObject* window) : m_window(window) {}

TfisFileNotification::~TfisFileNotification() { Stop(); }

void TfisFileNotification::Start()
{
    if (m_running)
        return;
    auto thread = std::make_unique<TDirThread>(m_window, Directory, Subtree, NotificationType);
    if (!thread->Started())
        return;
    m_thread = std::move(thread);
    m_running = true;
}

void TfisFileNotification::Stop()
{
    if (!m_running)
        return;
    m_thread->Stop();
    m_thread.reset();
    m_running = false;
}
