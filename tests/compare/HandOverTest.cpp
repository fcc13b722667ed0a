/*
 * Tests the hand-over of commands and picture paths over a local socket. A receiver runs on its
 * own thread through THandOverReceiverThread, and tests reach it either with a raw QLocalSocket
 * and frames built by hand, or with THandOverSender. On the receiving side, each frame is answered
 * with four zero bytes, and an oversized frame closes the connection. The folder is kept at mode
 * 0700, a symbolic link there is refused, a second receiver cannot take the address, and peers of
 * another user are refused. On the sending side, the frames sent, starting the program when none
 * answers, and the time-out against a server that stays silent are covered.
 */
#include "platform/HandOverReceiver.h"
#include "tests/platform/HandOverRawFrame.h"
#include "platform/HandOverSender.h"
#include "tests/compare/HandOverReceiverThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using TReceiverThread = THandOverReceiverThread;

// Reads exactly Size bytes, or what came before the end or a time-out that guards against a hang.
QByteArray ReadExactly(QLocalSocket& socket, qsizetype size, int timeout = 20000)
{
    // Waits in 50 ms slices so that a closed connection ends the loop early. Each read asks only
    // for the bytes still missing, so a later answer is never consumed.
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    while (bytes.size() < size && clock.elapsed() < timeout) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(50)) {
            if (socket.state() != QLocalSocket::ConnectedState)
                break;
            continue;
        }
        bytes += socket.read(size - bytes.size());
    }
    return bytes;
}

// Each test gets a socket path inside a fresh temporary folder, so receivers from different tests
// never meet. The orvi folder under it is the one whose mode the receiver sets.
class HandOver : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Path = Dir.path() + "/orvi/TMultiForm";
    }
    QTemporaryDir Dir;
    QString Path;
};

} // namespace

TEST_F(HandOver, AnswersZeroForEveryFrameUnknownKindsIncluded)
{
    TReceiverThread receiver(Path);
    ASSERT_TRUE(receiver.Begin()) << receiver.Error.toStdString();

    QLocalSocket client;
    client.connectToServer(Path);
    ASSERT_TRUE(client.waitForConnected(20000));
    // One by one, each answered before the next; then three in a single write.
    const QByteArray frames[] = {
        EncodeHandOverFrame(COPYDATA_COMMAND, 11, "NEW"),
        EncodeHandOverFrame(COPYDATA_FILE, 11, QString::fromUtf8("/tmp/写真 1.jpg")),
        EncodeHandOverFrame(7, 11, "unknown kind"),
        RawFrame(COPYDATA_FILE, 0, 11, {}),
        RawFrame(COPYDATA_FILE, 3, 11, "abc"), // no NUL
    };
    // Every frame gets four zero bytes back, whatever its kind, including an empty frame and one
    // whose text has no closing NUL.
    for (const QByteArray& frame : frames) {
        client.write(frame);
        ASSERT_TRUE(client.waitForBytesWritten(20000));
        EXPECT_EQ(ReadExactly(client, 4), QByteArray(4, '\0'));
    }
    // Three frames in one write are still split and answered one by one: twelve zero bytes in all.
    client.write(frames[0] + frames[2] + frames[1]);
    EXPECT_EQ(ReadExactly(client, 12), QByteArray(12, '\0'));

    const auto got = receiver.Frames();
    // Five frames sent one by one and three sent together make eight, stored in arrival order.
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0].Text, "NEW");
    EXPECT_EQ(got[1].Text, QString::fromUtf8("/tmp/写真 1.jpg"));
    EXPECT_EQ(got[2].Kind, 7u);
    EXPECT_EQ(got[3].Text, "");
    EXPECT_EQ(got[4].Text, "abc");
    EXPECT_EQ(got[4].Sender, 11u);
}

TEST_F(HandOver, OversizedFrameClosesTheConnectionWithoutAnswer)
{
    TReceiverThread receiver(Path);
    ASSERT_TRUE(receiver.Begin());
    QLocalSocket client;
    client.connectToServer(Path);
    ASSERT_TRUE(client.waitForConnected(20000));
    // The length field 0xFFFFFFFF is over the receiver's limit, so no answer comes and no frame is
    // stored.
    client.write(RawFrame(COPYDATA_FILE, 0xFFFFFFFFu, 1, "x"));
    client.waitForBytesWritten(20000);
    EXPECT_TRUE(ReadExactly(client, 4).isEmpty());
    // The socket may already be closed by the time the read returns, so either state passes.
    EXPECT_TRUE(client.state() == QLocalSocket::UnconnectedState || client.waitForDisconnected(20000));
    EXPECT_TRUE(receiver.Frames().empty());
}

TEST_F(HandOver, FolderIsPrivate)
{
    // Made with mode 0700; one that is there with a looser mode is tightened.
    {
        TReceiverThread receiver(Path);
        ASSERT_TRUE(receiver.Begin());
    }
    struct stat st {};
    const QByteArray folder = QFile::encodeName(Dir.path() + "/orvi");
    ASSERT_EQ(::stat(folder.constData(), &st), 0);
    // The mask 07777 keeps only the permission bits and drops the file-type bits of st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The folder is loosened to 0755 so that the next receiver has to tighten it again.
    ASSERT_EQ(::chmod(folder.constData(), 0755), 0);
    {
        TReceiverThread receiver(Path); // also takes over the socket file the first one left
        ASSERT_TRUE(receiver.Begin()) << receiver.Error.toStdString();
    }
    ASSERT_EQ(::stat(folder.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A symbolic link in the folder's place is refused.
    QTemporaryDir other;
    const QString linked = Dir.path() + "/linked";
    ASSERT_EQ(::symlink(QFile::encodeName(other.path()).constData(), QFile::encodeName(linked).constData()), 0);
    TReceiverThread refused(linked + "/TMultiForm");
    EXPECT_FALSE(refused.Begin());
}

TEST_F(HandOver, SecondReceiverDoesNotTakeTheAddress)
{
    TReceiverThread first(Path);
    ASSERT_TRUE(first.Begin());
    // The second receiver fails to listen while the first holds the path, and a frame sent
    // afterwards reaches the first.
    TReceiverThread second(Path);
    EXPECT_FALSE(second.Begin());
    THandOverSender sender(Path);
    EXPECT_TRUE(sender.SendPicture("/a.jpg"));
    EXPECT_EQ(first.Frames().size(), 1u);
}

TEST_F(HandOver, PeerUidCheck)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // On a socketpair the peer is this process, so the lookup gives the effective uid. An invalid
    // descriptor gives no uid.
    EXPECT_EQ(HandOverPeerUid(pair[0]), std::optional<uid_t>(::geteuid()));
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_EQ(HandOverPeerUid(-1), std::nullopt);
    // A peer is allowed only when its uid equals ours. An unknown uid is refused.
    EXPECT_TRUE(HandOverPeerAllowed(::geteuid(), ::geteuid()));
    EXPECT_FALSE(HandOverPeerAllowed(::geteuid() + 1, ::geteuid()));
    EXPECT_FALSE(HandOverPeerAllowed(std::nullopt, ::geteuid()));
}

TEST_F(HandOver, PeerOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user; the uid check is tested directly";
    TReceiverThread receiver(Path);
    ASSERT_TRUE(receiver.Begin());
    // Only the folder's and the socket's modes keep other users out; open both so that the peer
    // check is what refuses.
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.path() + "/orvi").constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(Path).constData(), 0777), 0);

    const QByteArray frame = EncodeHandOverFrame(COPYDATA_FILE, 1, "/etc/shadow");
    const QByteArray path = QFile::encodeName(Path);
    // The child switches to another uid and gid, connects with a plain socket and sends one frame.
    // Its exit code reports the outcome to the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes: 0 refused (no answer, connection closed), 1 answered, 2+ setup failures.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        // The receiver may have closed the connection already: no SIGPIPE for the refused write.
        (void)!::send(fd, frame.constData(), frame.size(), MSG_NOSIGNAL);
        char answer[4];
        // A refused peer reads end of file or an error, so n <= 0 and the child exits with 0.
        const ssize_t n = ::read(fd, answer, sizeof answer);
        ::_exit(n > 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(receiver.Frames().empty());
    QElapsedTimer clock;
    clock.start();
    // The refused count reaches the test only through the receiver thread's 5 ms poll, so the test
    // waits for it instead of reading it at once.
    while (receiver.Refused() == 0 && clock.elapsed() < 20000)
        QThread::msleep(5);
    EXPECT_EQ(receiver.Refused(), 1);
}

TEST_F(HandOver, SenderHandsOverNewLayoutAndEveryPath)
{
    TReceiverThread receiver(Path);
    ASSERT_TRUE(receiver.Begin());
    THandOverSender sender(Path);
    int starts = 0;
    // The starter counts its calls and reports failure. It must not be called when a receiver is
    // already listening.
    sender.SetStarter([&] { return ++starts, false; });
    QStringList paths;
    for (int i = 1; i <= 12; ++i)
        paths << QStringLiteral("/pictures/%1.jpg").arg(i);
    ASSERT_TRUE(sender.SendPictures(paths));
    const auto got = receiver.Frames();
    // Twelve paths give fourteen frames: NEW, MODE9, then one file frame per path in order, each
    // tagged with this process's id.
    ASSERT_EQ(got.size(), 14u);
    EXPECT_EQ(got[0].Kind, COPYDATA_COMMAND);
    EXPECT_EQ(got[0].Text, "NEW");
    EXPECT_EQ(got[1].Text, "MODE9");
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(got[2 + i].Kind, COPYDATA_FILE);
        EXPECT_EQ(got[2 + i].Text, paths[i]);
        EXPECT_EQ(got[2 + i].Sender, static_cast<quint64>(::getpid()));
    }
    EXPECT_EQ(starts, 0); // it was running

    // Nothing marked: it is found, nothing is sent.
    EXPECT_TRUE(sender.SendPictures({}));
    EXPECT_EQ(receiver.Frames().size(), 14u);
}

TEST_F(HandOver, SenderStartsTheProgramWhenNoneAnswers)
{
    // Nothing listens yet, so the sender calls the starter, which brings up a receiver. The lookup
    // pause is cut to 10 ms to keep the retries short.
    THandOverSender sender(Path);
    sender.SetLookupPause(10);
    std::unique_ptr<TReceiverThread> started;
    int starts = 0;
    sender.SetStarter([&] {
        ++starts;
        started = std::make_unique<TReceiverThread>(Path);
        return started->Begin();
    });
    EXPECT_TRUE(sender.SendPictures({"/a.jpg", "/b.jpg", "/c.jpg"}));
    EXPECT_EQ(starts, 1);
    ASSERT_TRUE(started);
    const auto got = started->Frames();
    ASSERT_EQ(got.size(), 5u);
    // Three pictures give MODE4 where twelve gave MODE9. Five frames come from NEW, the mode and
    // the three paths.
    EXPECT_EQ(got[1].Text, "MODE4");

    // A program that never appears: 11 lookups, then nothing is sent.
    THandOverSender lonely(Dir.path() + "/none/TMultiForm");
    lonely.SetLookupPause(1);
    int tries = 0;
    // This starter reports success although nothing ever listens, so it is called once and the
    // send fails after the lookups.
    lonely.SetStarter([&] { return ++tries, true; });
    EXPECT_FALSE(lonely.SendPicture("/a.jpg"));
    EXPECT_EQ(tries, 1);
}

TEST_F(HandOver, SenderTimesOutAgainstSilentServer)
{
    // A server that accepts and reads but never answers.
    ASSERT_TRUE(QDir().mkpath(Dir.path() + "/orvi"));
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(Path));
    THandOverSender sender(Path);
    // An empty starter means Find never launches anything.
    sender.SetStarter({});
    sender.SetAnswerTimeout(200);
    ASSERT_TRUE(sender.Find());
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(sender.Send(COPYDATA_FILE, "/a.jpg"));
    const qint64 waited = clock.elapsed();
    // The send waits for most of the 200 ms answer time-out before it fails.
    EXPECT_GE(waited, 150);
    EXPECT_LT(waited, 20000); // a guard against a hang only
    EXPECT_FALSE(sender.Connected()); // a late answer must not pass for the next frame's
    // The connection was dropped, so the next send fails too instead of taking the late answer.
    EXPECT_FALSE(sender.Send(COPYDATA_FILE, "/b.jpg"));
}
