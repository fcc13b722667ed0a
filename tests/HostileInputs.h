#pragma once
// Hostile inputs for the tests, made where they are used: named pipes in place of pictures, the
// watch that tells whether a reader waited on one, and the measure of how much memory a reader
// took at its peak. The hostile picture files are in HostilePictures.h.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>


namespace hostile {

// Replaces whatever is at Path with a named pipe.
inline bool MakeFifo(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    return ::mkfifo(name.constData(), 0600) == 0;
}

// Watches named pipes from a thread of its own while a test reads them: a minute after it started,
// and until it is stopped, it keeps opening each pipe for writing and closing it again, which sets
// free any reader that waits on one (in open or in read). The minute only guards against hanging
// the test run; a reader that does not wait never needs it.
class TPipeWatch {
public:
    explicit TPipeWatch(std::vector<QString> pipes) : m_pipes(std::move(pipes)), m_thread([this] { Watch(); }) {}
    ~TPipeWatch() { Stop(); }
    // Stops watching; true when a reader had to be set free.
    bool Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_freed;
    }

private:
    void Watch()
    {
        const auto start = std::chrono::steady_clock::now();
        while (!m_stop && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (!m_stop) {
            m_freed = true;
            for (const QString& pipe : m_pipes) {
                const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::vector<QString> m_pipes;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_freed {false};
    std::thread m_thread;
};

// Runs Read on a thread of its own while a TPipeWatch watches Fifo. True when Read came back by
// itself, false when it had to be set free.
inline bool ReturnsWithoutAWriter(const QString& fifo, const std::function<void()>& read)
{
    TPipeWatch watch({fifo});
    std::thread reader(read);
    reader.join();
    return !watch.Stop();
}

// What a child process reported of one run.
struct TChildRun {
    bool finished = false;       // the child came back and reported (no crash, no hang)
    int result = 0;              // what Run returned
    std::int64_t peakBytes = 0;  // its resident memory at the peak, above what it had at the start
};

inline std::int64_t StatusKiB(const char* field)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    std::int64_t value = -1;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            value = std::strtoll(line + n + 1, nullptr, 10);
            break;
        }
    std::fclose(f);
    return value;
}

// Runs Run in a forked child and measures the peak of its resident memory (the kernel's high-water
// mark, reset when the child starts) above what the child held at its start. A child that crashes,
// or has not reported after ten minutes, gives finished == false. Run must not touch anything the
// parent's other threads may hold locked; the readers here take nothing but their own memory.
inline TChildRun PeakMemory(const std::function<int()>& run)
{
    TChildRun report;
    int fds[2];
    if (::pipe(fds) != 0)
        return report;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return report;
    if (child == 0) {
        ::close(fds[0]);
        if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", refs);  // the high-water mark starts again from here
            std::fclose(refs);
        }
        const std::int64_t before = StatusKiB("VmRSS");
        const std::int64_t result = run();
        const std::int64_t peak = StatusKiB("VmHWM");
        const std::int64_t message[2] = {result, (peak - before) * 1024};
        const ssize_t written = ::write(fds[1], message, sizeof message);
        ::_exit(written == ssize_t(sizeof message) ? 0 : 1);
    }
    ::close(fds[1]);
    pollfd wait {fds[0], POLLIN, 0};
    std::int64_t message[2] = {};
    if (::poll(&wait, 1, 600 * 1000) == 1 && ::read(fds[0], message, sizeof message) == ssize_t(sizeof message)) {
        report.finished = true;
        report.result = int(message[0]);
        report.peakBytes = message[1];
    }
    ::close(fds[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return report;
}

constexpr std::int64_t MiB = std::int64_t(1) << 20;

}  // namespace hostile
