// Handing pictures to the compare program through the main window: a receiver listens on a path of
// the test's own, on the test's thread, while the window's hand-over runs on its worker.
#include "platform/HandOverReceiver.h"
#include "tests/viewer/gui/MainWindowTest.h"

#include <atomic>
#include <vector>

using namespace viewer_test;

namespace {

struct TGot {
    quint32 Kind;
    QString Text;
    bool WatcherRunning; // the window's folder watcher as the frame came
};

class CompareHandOverTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        const QByteArray jpeg = JpegOf(QuartersPicture(QSize(16, 12), {Qt::red, Qt::green, Qt::blue, Qt::white}));
        for (int i = 0; i < 12; ++i)
            Write(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')), jpeg);
        m_path = m_socketDir.path() + QStringLiteral("/orvi/TMultiForm");
    }
    // The window over the twelve pictures, handing over to m_path; the starter is counted and fails.
    std::unique_ptr<TForm1> Window()
    {
        auto f = OpenWindow();
        f->CompareServerPath = m_path;
        f->CompareStarter = [this] {
            ++m_starts;
            return false;
        };
        return f;
    }
    // A receiver at m_path that keeps every frame with the window's watcher state at its coming.
    std::unique_ptr<THandOverReceiver> Listen(TForm1& f)
    {
        auto r = std::make_unique<THandOverReceiver>(
            [this, &f](const THandOverFrame& frame) { m_got.push_back({frame.Kind, frame.Text, f.WatcherRunning()}); });
        EXPECT_TRUE(r->Listen(m_path)) << r->ErrorText().toStdString();
        return r;
    }
    static bool Ended(TForm1& f) { return SpinUntil([&] { return !f.CompareSendBusy(); }); }
    static QString PathOf(TForm1& f, int index)
    {
        TEntryLock e = LockEntry(f.FileList(), index);
        return e ? e->Path : QString();
    }

    QTemporaryDir m_socketDir;
    QString m_path;
    std::atomic<int> m_starts{0};
    std::vector<TGot> m_got;
};

} // namespace

// The current picture goes alone, from the tools menu and from the file popup, with no "NEW" and
// without stopping the watcher.
TEST_F(CompareHandOverTest, CurrentPictureGoesAlone)
{
    auto f = Window();
    auto receiver = Listen(*f);
    for (const char* name : {"M2", "MultiViewM1"}) {
        SCOPED_TRACE(name);
        m_got.clear();
        f->SelectIndex(5);
        f->FindAction(QString::fromLatin1(name))->trigger();
        ASSERT_TRUE(Ended(*f));
        ASSERT_TRUE(SpinUntil([&] { return !m_got.empty(); }));
        ASSERT_EQ(m_got.size(), 1u);
        EXPECT_EQ(m_got[0].Kind, COPYDATA_FILE);
        EXPECT_EQ(m_got[0].Text, PathOf(*f, 5));
        EXPECT_TRUE(m_got[0].WatcherRunning);
    }
    EXPECT_EQ(m_starts.load(), 0);
    EXPECT_TRUE(f->WatcherRunning());
}

// Marked pictures: "NEW", the layout for their number and every path in list order (all twelve
// past the nine-picture layout), the watcher stopped while they go and following the folder again
// afterwards.
TEST_F(CompareHandOverTest, MarkedPicturesGoInListOrder)
{
    struct TCase {
        std::vector<int> Marked;
        const char* Layout;
    };
    const TCase cases[] = {
        {{1}, "MODE2"}, {{0, 4, 9}, "MODE4"}, {{0, 1, 2, 3, 4, 5, 6, 7}, "MODE8"},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "MODE9"},
    };
    auto f = Window();
    auto receiver = Listen(*f);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Layout);
        m_got.clear();
        for (int i = 0; i < f->GetFileCount(); ++i)
            LockEntry(f->FileList(), i)->Marked = 0;
        // Marked from the back: the order sent is the list's, not the marking's.
        for (auto it = c.Marked.rbegin(); it != c.Marked.rend(); ++it)
            LockEntry(f->FileList(), *it)->Marked = 1;
        f->FindAction(QStringLiteral("MultiViewV1"))->trigger();
        ASSERT_TRUE(Ended(*f));
        ASSERT_TRUE(SpinUntil([&] { return m_got.size() >= c.Marked.size() + 2; }));
        ASSERT_EQ(m_got.size(), c.Marked.size() + 2);
        EXPECT_EQ(m_got[0].Kind, COPYDATA_COMMAND);
        EXPECT_EQ(m_got[0].Text, QStringLiteral("NEW"));
        EXPECT_EQ(m_got[1].Kind, COPYDATA_COMMAND);
        EXPECT_EQ(m_got[1].Text, QString::fromLatin1(c.Layout));
        for (std::size_t k = 0; k < c.Marked.size(); ++k) {
            EXPECT_EQ(m_got[k + 2].Kind, COPYDATA_FILE);
            EXPECT_EQ(m_got[k + 2].Text, PathOf(*f, c.Marked[k])) << k;
        }
        for (const TGot& g : m_got)
            EXPECT_FALSE(g.WatcherRunning) << g.Text.toStdString();
        EXPECT_TRUE(f->WatcherRunning());
        EXPECT_EQ(f->WatchedFolder(), f->OpenFolderPath());
    }
    EXPECT_EQ(m_starts.load(), 0);
}

// With no compare program listening, every command tries to start it; when that fails nothing is
// sent and nothing is said, and the watcher runs again. With nothing marked the batch command
// still starts the compare program but leaves the watcher alone.
TEST_F(CompareHandOverTest, NoCompareProgram)
{
    auto f = Window();
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);

    f->SelectIndex(2);
    f->FindAction(QStringLiteral("M2"))->trigger();
    ASSERT_TRUE(Ended(*f));
    EXPECT_EQ(m_starts.load(), 1);

    f->FindAction(QStringLiteral("MultiViewV1"))->trigger();
    EXPECT_TRUE(f->WatcherRunning());
    ASSERT_TRUE(Ended(*f));
    EXPECT_EQ(m_starts.load(), 2);

    LockEntry(f->FileList(), 3)->Marked = 1;
    LockEntry(f->FileList(), 7)->Marked = 1;
    f->FindAction(QStringLiteral("MultiViewV1"))->trigger();
    ASSERT_TRUE(Ended(*f));
    EXPECT_EQ(m_starts.load(), 3);
    EXPECT_TRUE(f->WatcherRunning());
    EXPECT_EQ(f->WatchedFolder(), f->OpenFolderPath());

    // A receiver that comes later gets nothing left over from the failed hand-overs.
    auto receiver = Listen(*f);
    SpinUntil([] { return false; }, 200);
    EXPECT_TRUE(m_got.empty());
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_EQ(asked, 0);
}
