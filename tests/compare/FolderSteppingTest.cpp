// Stepping a pane through its folder: the listing's contents and order, and where Next and Previous
// go from the first, a middle, the last and an absent file.
#include "compare/core/FolderStepping.h"

#include "tests/TestFile.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

class FolderStepping : public TTempFolderTest {
protected:
    QString Folder() const { return dir.path() + QLatin1Char('/'); }
    QStringList Names(const QStringList& listing) const
    {
        QStringList names;
        for (const QString& path : listing)
            names << path.mid(Folder().size());
        return names;
    }
};

} // namespace

TEST_F(FolderStepping, ListsEveryFileButFoldersAndThumbsDbWithoutRegardToCase)
{
    for (const char* name : {"b.jpg", "A.jpg", "Thumbs.db", "thumbs.db", ".hidden.jpg", "notes.txt", "C.JPG"})
        Write(QString::fromUtf8(name), "x");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub.jpg")));
    EXPECT_EQ(Names(ListFolderFiles(dir.path())),
              (QStringList{".hidden.jpg", "A.jpg", "b.jpg", "C.JPG", "notes.txt", "thumbs.db"}));
    // The folder given with or without its final separator lists the same full paths.
    EXPECT_EQ(ListFolderFiles(dir.path()), ListFolderFiles(Folder()));
    EXPECT_TRUE(ListFolderFiles(Path(QStringLiteral("gone"))).isEmpty());
}

TEST_F(FolderStepping, NextAndPreviousFromEachPlace)
{
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg"})
        Write(QString::fromUtf8(name), "x");
    struct TCase {
        const char* Current;
        TFolderStep::TAction Next;
        int NextTo;
        TFolderStep::TAction Previous;
        int PreviousTo;
    } cases[] = {
        {"1.jpg", TFolderStep::Load, 1, TFolderStep::Stay, -1},
        {"2.jpg", TFolderStep::Load, 2, TFolderStep::Load, 0},
        {"3.jpg", TFolderStep::Clear, -1, TFolderStep::Load, 1},
        {"2.JPG", TFolderStep::Load, 2, TFolderStep::Load, 0},   // found without regard to case
        {"gone.jpg", TFolderStep::Load, 0, TFolderStep::Stay, -1}, // absent: Next goes to the first
    };
    const QStringList listing = ListFolderFiles(dir.path());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Current);
        const QString current = Path(QString::fromUtf8(c.Current));
        const TFolderStep next = NextFolderStep(current);
        EXPECT_EQ(next.Action, c.Next);
        EXPECT_EQ(next.To, c.NextTo);
        if (c.NextTo >= 0)
            EXPECT_EQ(next.Path, listing[c.NextTo]);
        const TFolderStep previous = PreviousFolderStep(current);
        EXPECT_EQ(previous.Action, c.Previous);
        EXPECT_EQ(previous.To, c.PreviousTo);
    }
    EXPECT_EQ(NextFolderStep(QString()).Action, TFolderStep::Clear);
    EXPECT_EQ(PreviousFolderStep(QString()).Action, TFolderStep::Stay);
    EXPECT_EQ(NextFolderStep(Path(QStringLiteral("gone/x.jpg"))).Action, TFolderStep::Clear);
}

TEST_F(FolderStepping, NamesDifferingOnlyInCaseAreEachOneStep)
{
    for (const char* name : {"a.jpg", "A.JPG", "A.jpg", "b.jpg"})
        Write(QString::fromUtf8(name), "x");
    // From the first name on, Next visits every file once and ends; Previous walks back the same way.
    QString current = ListFolderFiles(dir.path()).first();
    QStringList visited{current};
    for (TFolderStep step = NextFolderStep(current); step.Action == TFolderStep::Load; step = NextFolderStep(current)) {
        current = step.Path;
        visited << current;
        ASSERT_LE(visited.size(), 4);
    }
    EXPECT_EQ(visited, ListFolderFiles(dir.path()));
    QStringList back{current};
    for (TFolderStep step = PreviousFolderStep(current); step.Action == TFolderStep::Load;
         step = PreviousFolderStep(current)) {
        current = step.Path;
        back.prepend(current);
        ASSERT_LE(back.size(), 4);
    }
    EXPECT_EQ(back, visited);
}
