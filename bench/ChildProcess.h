#pragma once
// Whole-process benchmarks: a path quoted for the shell, a program run with its output thrown away,
// the CPU time its processes used, and the timed loop that runs a program over a list of files.
#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench_process {

// Path in single quotes, for a command line given to the shell.
inline std::string ShellQuoted(const QString& path) { return "'" + QFile::encodeName(path).toStdString() + "'"; }

// Runs Args (the program first, looked up on PATH) with its output and errors thrown away; its exit
// code, or -1 when it could not run or was killed. Usage, when given, gets the process's resource use.
inline int RunQuiet(const std::vector<QByteArray>& args, rusage* usage = nullptr)
{
    std::vector<char*> argv;
    for (const QByteArray& a : args)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    rusage ignored{};
    while (wait4(pid, &status, 0, usage ? usage : &ignored) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// User and system time of the finished child processes, in milliseconds.
inline double ChildCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Runs Program over Files once per iteration: one process with every file, or (PerFile) one process
// per file. Any exit code counts as a run (the reference tools end with one of their own when some
// file has nothing to give); only a program that could not start or was killed skips the benchmark.
// Besides the wall time, the counter cpu_ms gives the processes' own CPU time per iteration, which
// other load on a shared machine disturbs less.
inline void RunOverFiles(benchmark::State& state, const std::vector<QByteArray>& program, const QStringList& files,
                         bool perFile = false)
{
    std::vector<QByteArray> all = program;
    for (const QString& f : files)
        all.push_back(QFile::encodeName(f));
    const double cpuBefore = ChildCpuMs();
    for (auto _ : state) {
        bool ok = true;
        if (perFile) {
            for (const QString& f : files) {
                std::vector<QByteArray> one = program;
                one.push_back(QFile::encodeName(f));
                ok = RunQuiet(one) >= 0 && ok;
            }
        } else
            ok = RunQuiet(all) >= 0;
        if (!ok) {
            state.SkipWithError("the program did not run");
            return;
        }
    }
    state.counters["cpu_ms"] = benchmark::Counter(ChildCpuMs() - cpuBefore, benchmark::Counter::kAvgIterations);
}

} // namespace bench_process
