// The compare program's inputs that cost more than they hold: a comparison file whose comment is
// millions of "\n" escapes, a comparison file near the reader's line limit that a save would push
// over it, and thousands of connections to the hand-over receiver that each hold back an unfinished
// frame. Each stays within the budget of CPU time and memory; a file is written only when it reads
// back. Built with the compare program only.
#if ORVI_ROBUSTNESS_COMPARE
#include "compare/core/ComparisonFile.h"
#include "compare/core/ProfileFile.h"
#include "platform/HandOverReceiver.h"
#include "tests/TestFile.h"
#include "tests/robustness/BudgetMeter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

TEST(CompareBudget, CommentOfMillionsOfEscapesReadsInLinearTime)
{
    TFiles files;
    ASSERT_TRUE(files.Valid());
    const qsizetype escapes = 8'000'000;
    QByteArray text = "[CMP]\r\nzoom=100\r\ncomment=";
    text += QByteArray("\\n").repeated(escapes);
    text += "end\\\\n\r\n";
    ASSERT_LE(text.size(), TProfileFile::kMaxFileSize);
    const QString path = files.Write(QStringLiteral("escapes.cmp"), text);
    ASSERT_FALSE(path.isEmpty());

    const budget::TMeter meter;
    TComparisonData data;
    QString error;
    ASSERT_TRUE(ReadComparisonFile(path, data, error)) << error.toStdString();
    EXPECT_LE(meter.CpuSeconds(), budget::kMaxCpuSeconds);
    EXPECT_LE(meter.PeakGrowthKiB(), budget::kMaxPeakGrowthKiB);
    // Every escape a line break, read from the left: "\\n" is a backslash and a line break.
    ASSERT_EQ(data.Comment.size(), escapes + 5);
    EXPECT_EQ(data.Comment.count(QLatin1Char('\n')), escapes + 1);
    EXPECT_TRUE(data.Comment.endsWith(QStringLiteral("end\\\n")));
}

TEST(CompareBudget, WriterKeepsTheReadersLineLimit)
{
    TFiles files;
    ASSERT_TRUE(files.Valid());
    // A file of Lines lines of its own, saved over with every pane's offsets and remembered offsets
    // set (each a line of its own).
    const struct {
        std::string name;
        qsizetype lines;
        bool saved;
    } cases[] = {
        {"99,991 lines", 99'991, false},
        {"90,000 lines", 90'000, true},
        {"99,900 lines, a few keys more", 99'900 - 9 * 2 * 4, true},
    };
    TComparisonData data;
    for (int pane = 0; pane < kPaneCount; ++pane) {
        data.Offsets[pane] = QPoint(pane + 1, -pane - 1);
        for (int p = 0; p < 4; ++p)
            data.SavedOffset(pane, p) = QPoint(p + 1, p + 2);
    }
    for (const auto& c : cases) {
        const QByteArray before = "[Notes]\n" + QByteArray("; kept\n").repeated(c.lines - 1);
        const QString path = files.Write(QString::fromStdString(c.name) + QStringLiteral(".cmp"), before);
        ASSERT_FALSE(path.isEmpty()) << c.name;
        QString error;
        EXPECT_EQ(WriteComparisonFile(path, data, error), c.saved) << c.name;
        TComparisonData read;
        QString readError;
        if (c.saved) {
            // What was written reads back.
            ASSERT_TRUE(ReadComparisonFile(path, read, readError)) << c.name << ": " << readError.toStdString();
            EXPECT_EQ(read.Offsets, data.Offsets) << c.name;
            EXPECT_EQ(read.SavedOffsets, data.SavedOffsets) << c.name;
        } else {
            // Refused with a reason, the file as it was.
            EXPECT_FALSE(error.isEmpty()) << c.name;
            EXPECT_EQ(ReadTestFile(path), before) << c.name;
        }
    }
}

namespace {

// Opens a connection to Path with the system's calls; -1 when it cannot.
int Connect(const QByteArray& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A receiver on a thread of its own, whose counts the test reads.
class TReceiverThread : public QThread {
public:
    explicit TReceiverThread(QString path) : m_path(std::move(path)) {}
    ~TReceiverThread() override
    {
        quit();
        wait();
    }
    bool Begin()
    {
        start();
        while (!m_ready.load())
            QThread::msleep(1);
        return m_listening.load();
    }
    std::atomic<int> Open {0};
    std::atomic<int> Limited {0};
    std::atomic<qsizetype> Pending {0};
    std::atomic<int> Frames {0};

protected:
    void run() override
    {
        THandOverReceiver receiver([this](const THandOverFrame&) { ++Frames; });
        m_listening = receiver.Listen(m_path);
        m_ready = true;
        if (!m_listening)
            return;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            Open = receiver.OpenConnections();
            Limited = receiver.LimitedConnections();
            Pending = receiver.PendingBytes();
        });
        poll.start(2);
        exec();
    }

private:
    QString m_path;
    std::atomic<bool> m_ready {false};
    std::atomic<bool> m_listening {false};
};

}  // namespace

TEST(CompareBudget, HandOverReceiverBoundsConnectionsAndUnfinishedFrames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/orvi/TMultiForm");
    TReceiverThread receiver(path);
    ASSERT_TRUE(receiver.Begin());

    // Each connection sends the header of a frame of nearly 64 KB and most of its text, never the end.
    QByteArray unfinished(HandOverHeaderSize, '\0');
    const quint32 textSize = quint32(HandOverMaxFrameSize - HandOverHeaderSize);
    qToLittleEndian<quint32>(textSize, unfinished.data() + 4);
    unfinished += QByteArray(qsizetype(textSize) - 100, 'x');

    // The connections' ends on this side need descriptors too (those of the receiver are few).
    rlimit files {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    ::getrlimit(RLIMIT_NOFILE, &files);
    const int wanted = int(std::min<rlim_t>(3000, files.rlim_cur > 400 ? files.rlim_cur - 300 : 100));

    const budget::TMeter meter;
    std::vector<int> sockets;
    const QByteArray name = QFile::encodeName(path);
    for (int i = 0; i < wanted; ++i) {
        const int fd = Connect(name);
        if (fd < 0)
            break;
        sockets.push_back(fd);
        (void)::send(fd, unfinished.constData(), size_t(unfinished.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    ASSERT_GE(sockets.size(), std::size_t(4 * THandOverReceiver::MaxConnections));
    // Until the receiver has seen every connection come (and closed those beyond its limit).
    const QDeadlineTimer guard(60'000);
    while (receiver.Limited.load() + receiver.Open.load() < int(sockets.size()) && !guard.hasExpired())
        QThread::msleep(5);
    EXPECT_LE(receiver.Open.load(), THandOverReceiver::MaxConnections);
    EXPECT_LE(receiver.Pending.load(), THandOverReceiver::MaxPendingBytes);
    EXPECT_GE(receiver.Limited.load(), int(sockets.size()) - THandOverReceiver::MaxConnections);
    EXPECT_LE(meter.CpuSeconds(), budget::kMaxCpuSeconds);
    EXPECT_LE(meter.PeakGrowthKiB(), budget::kMaxPeakGrowthKiB);
    for (const int fd : sockets)
        ::close(fd);

    // Once they are gone a sender is served again.
    while (receiver.Open.load() > 0 && !guard.hasExpired())
        QThread::msleep(5);
    const int fd = Connect(name);
    ASSERT_GE(fd, 0);
    QByteArray frame(HandOverHeaderSize, '\0');
    qToLittleEndian<quint32>(2, frame.data() + 4);
    frame += QByteArray("a\0", 2);
    ASSERT_EQ(::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL), frame.size());
    char answer[4] = {1, 1, 1, 1};
    timeval wait {10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    EXPECT_EQ(::recv(fd, answer, sizeof answer, MSG_WAITALL), 4);
    EXPECT_EQ(qFromLittleEndian<quint32>(answer), 0u);
    ::close(fd);
    EXPECT_EQ(receiver.Frames.load(), 1);
}
#endif
