// Files on the clipboard: what we write in each form, what GNOME Files, Dolphin and PCManFM write, awkward
// names (spaces, '%', '#', Japanese, bytes that are not UTF-8), and URLs that name no local file.
#include "viewer/core/FileClipboard.h"

#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

const QStringList kPaths = {
    QStringLiteral("/home/user/Pictures/IMG 0001.JPG"),
    QStringLiteral("/home/user/Pictures/100%_#1.jpg"),
    QStringLiteral("/home/user/写真/夏 (2).jpg"),
};

// The same, as the URLs other programs write for them.
const QByteArray kUrl0 = "file:///home/user/Pictures/IMG%200001.JPG";
const QByteArray kUrl1 = "file:///home/user/Pictures/100%25_%231.jpg";
const QByteArray kUrl2 = "file:///home/user/%E5%86%99%E7%9C%9F/%E5%A4%8F%20(2).jpg";

// A mime data object that offers only the given formats.
std::unique_ptr<QMimeData> Only(const std::initializer_list<std::pair<const char*, QByteArray>> forms)
{
    auto data = std::make_unique<QMimeData>();
    for (const auto& [mime, bytes] : forms)
        data->setData(QString::fromLatin1(mime), bytes);
    return data;
}

} // namespace

TEST(FileClipboard, WritesEachFormAsOtherProgramsRead)
{
    for (const bool cut : {false, true}) {
        QMimeData data;
        SetClipboardFiles(data, kPaths, cut);
        EXPECT_EQ(data.data(kUriListMime), kUrl0 + "\r\n" + kUrl1 + "\r\n" + kUrl2 + "\r\n");
        EXPECT_EQ(data.data(kGnomeCopiedFilesMime),
                  QByteArray(cut ? "cut" : "copy") + "\n" + kUrl0 + "\n" + kUrl1 + "\n" + kUrl2);
        EXPECT_EQ(data.data(kKdeCutSelectionMime), QByteArray(cut ? "1" : "0"));
        // Qt's own reading of the URI list gives the same files back.
        QStringList viaQt;
        for (const QUrl& url : data.urls())
            viaQt << url.toLocalFile();
        EXPECT_EQ(viaQt, kPaths);
    }
}

TEST(FileClipboard, RoundTripsThroughEachFormAloneAndTogether)
{
    for (const bool cut : {false, true}) {
        QMimeData all;
        SetClipboardFiles(all, kPaths, cut);
        const QByteArray uri = all.data(kUriListMime), gnome = all.data(kGnomeCopiedFilesMime),
                         kde = all.data(kKdeCutSelectionMime);
        struct Case {
            const char* name;
            std::unique_ptr<QMimeData> data;
            bool cutKept; // plain URI lists carry no cut
        };
        Case cases[] = {
            {"all three", Only({{kUriListMime, uri}, {kGnomeCopiedFilesMime, gnome}, {kKdeCutSelectionMime, kde}}), true},
            {"gnome alone", Only({{kGnomeCopiedFilesMime, gnome}}), true},
            {"uri list and kde flag", Only({{kUriListMime, uri}, {kKdeCutSelectionMime, kde}}), true},
            {"uri list alone", Only({{kUriListMime, uri}}), false},
        };
        for (const Case& c : cases) {
            const TClipboardFiles files = ClipboardFiles(*c.data);
            EXPECT_EQ(files.Paths, kPaths) << c.name;
            EXPECT_EQ(files.NativePaths.size(), kPaths.size()) << c.name;
            EXPECT_EQ(files.Cut, cut && c.cutKept) << c.name << " cut " << cut;
            EXPECT_TRUE(files.Rejected.isEmpty()) << c.name;
        }
    }
}

TEST(FileClipboard, ReadsWhatFileManagersWrite)
{
    struct Case {
        const char* name;
        std::unique_ptr<QMimeData> data;
        bool cut;
    };
    const QByteArray crlfList = kUrl0 + "\r\n" + kUrl1 + "\r\n" + kUrl2 + "\r\n";
    Case cases[] = {
        // GNOME Files 3.x (GTK 3): its own form only, no line end after the last URL.
        {"gnome files cut", Only({{kGnomeCopiedFilesMime, "cut\n" + kUrl0 + "\n" + kUrl1 + "\n" + kUrl2}}), true},
        {"gnome files copy", Only({{kGnomeCopiedFilesMime, "copy\n" + kUrl0 + "\n" + kUrl1 + "\n" + kUrl2}}), false},
        // GNOME Files 4x (GTK 4): its own form beside GTK's URI list; the list alone says nothing of cut.
        {"gnome files 4x cut",
         Only({{kGnomeCopiedFilesMime, "cut\n" + kUrl0 + "\n" + kUrl1 + "\n" + kUrl2}, {kUriListMime, crlfList}}), true},
        // Other GTK file managers end the last URL with a line feed.
        {"trailing line feed", Only({{kGnomeCopiedFilesMime, "copy\n" + kUrl0 + "\n" + kUrl1 + "\n" + kUrl2 + "\n"}}), false},
        // Dolphin (KIO): Qt's URI list, KIO's own list and the cut flag, "0" when copied.
        {"dolphin cut",
         Only({{kUriListMime, crlfList}, {"application/x-kde4-urilist", crlfList}, {kKdeCutSelectionMime, "1"}}), true},
        {"dolphin copy",
         Only({{kUriListMime, crlfList}, {"application/x-kde4-urilist", crlfList}, {kKdeCutSelectionMime, "0"}}), false},
        // A browser or an editor dropping files: a URI list with a comment, LF line ends, a host.
        {"loose uri list", Only({{kUriListMime, "# dropped\n" + kUrl0 + "\nfile://localhost/home/user/Pictures/100%25_%231.jpg\n" + kUrl2}}), false},
        // PCManFM (libfm): its C strings with their NUL, the cut flag too ("1\0"); GNOME's form
        // first, then the URI list (also read on its own).
        {"pcmanfm cut",
         Only({{kGnomeCopiedFilesMime, "cut\n" + kUrl0 + "\n" + kUrl1 + "\n" + kUrl2 + QByteArray(1, '\0')},
               {kUriListMime, crlfList + QByteArray(1, '\0')}, {kKdeCutSelectionMime, QByteArray("1\0", 2)}}), true},
        {"pcmanfm copy",
         Only({{kGnomeCopiedFilesMime, "copy\n" + kUrl0 + "\n" + kUrl1 + "\n" + kUrl2 + QByteArray(1, '\0')},
               {kUriListMime, kUrl0 + "\r\n" + kUrl1 + "\r\n" + kUrl2 + QByteArray(1, '\0')}}), false},
        {"pcmanfm uri list and cut flag",
         Only({{kUriListMime, kUrl0 + "\r\n" + kUrl1 + "\r\n" + kUrl2 + QByteArray(1, '\0')},
               {kKdeCutSelectionMime, QByteArray("1\0", 2)}}), true},
        // Blank lines and a NUL after the list end it; nothing after the NUL is read.
        {"blank lines and nul",
         Only({{kGnomeCopiedFilesMime, "copy\n" + kUrl0 + "\n" + kUrl1 + "\n" + kUrl2 + "\n\n\r\n" + QByteArray(1, '\0')
                                            + "file:///after/the/end.jpg"}}), false},
    };
    for (const Case& c : cases) {
        const TClipboardFiles files = ClipboardFiles(*c.data);
        EXPECT_EQ(files.Paths, kPaths) << c.name;
        EXPECT_EQ(files.Cut, c.cut) << c.name;
        EXPECT_TRUE(files.Rejected.isEmpty()) << c.name;
    }
}

TEST(FileClipboard, NamesThatAreNotUtf8KeepTheirBytes)
{
    const QByteArray name("/tmp/pics/\x8e\xca\x90\x5e \xff.jpg"); // Shift_JIS "写真", a stray 0xFF
    QMimeData data;
    SetClipboardNativeFiles(data, {name, QByteArray("/tmp/pics/ok.jpg")}, true);
    EXPECT_EQ(data.data(kUriListMime), "file:///tmp/pics/%8E%CA%90%5E%20%FF.jpg\r\nfile:///tmp/pics/ok.jpg\r\n");

    const TClipboardFiles files = ClipboardFiles(data);
    ASSERT_EQ(files.NativePaths.size(), 2);
    EXPECT_EQ(files.NativePaths[0], name);
    // A QString cannot hold the first name: it is left out of Paths rather than turned into the
    // name of a file with U+FFFD in it.
    EXPECT_EQ(files.Paths, QStringList{QStringLiteral("/tmp/pics/ok.jpg")});
    EXPECT_TRUE(files.Cut);
}

TEST(FileClipboard, TakesOnlyLocalFiles)
{
    struct Case {
        QByteArray url;
        QByteArray path; // empty: refused
    };
    const Case cases[] = {
        {"file:///tmp/a.jpg", "/tmp/a.jpg"},
        {"FILE:///tmp/a.jpg", "/tmp/a.jpg"},
        {"file://localhost/tmp/a.jpg", "/tmp/a.jpg"},
        {"file:/tmp/a.jpg", "/tmp/a.jpg"},
        {"file://server/share/a.jpg", ""},
        {"http://example.com/a.jpg", ""},
        {"smb://server/share/a.jpg", ""},
        {"trash:/a.jpg", ""},
        {"file:a.jpg", ""},
        {"file:///tmp/a.jpg#frag", ""},
        {"file:///tmp/a.jpg?x=1", ""},
        {"file:///tmp/a%2", ""},
        {"file:///tmp/a%zz.jpg", ""},
        {"file:///tmp/a%00.jpg", ""},
        {"/tmp/a.jpg", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NativePathOfFileUrl(c.url), c.path) << c.url.constData();

    auto mixed = Only({{kUriListMime, "http://example.com/a.jpg\r\nfile:///tmp/b.jpg\r\nfile://server/c.jpg\r\n"},
                       {kKdeCutSelectionMime, "1"}});
    const TClipboardFiles files = ClipboardFiles(*mixed);
    EXPECT_EQ(files.Paths, QStringList{QStringLiteral("/tmp/b.jpg")});
    EXPECT_EQ(files.Rejected, (QList<QByteArray>{"http://example.com/a.jpg", "file://server/c.jpg"}));
    EXPECT_TRUE(files.Cut);
}

// What a paste cannot take is named, with why: other computers' URLs as the user reads them, then
// names that are not UTF-8; the files it can take are not among them.
TEST(FileClipboard, EntriesNotTakenAreNamed)
{
    QMimeData data;
    data.setData(kUriListMime, "file:///tmp/ok.jpg\r\nsmb://server/%E5%86%99%E7%9C%9F.jpg\r\nfile:///tmp/%FF.jpg\r\n"
                               "file:///tmp/a%00.jpg\r\nfile:///tmp/ok2.jpg\r\n");
    const TClipboardFiles files = ClipboardFiles(data);
    EXPECT_EQ(files.Paths, (QStringList{QStringLiteral("/tmp/ok.jpg"), QStringLiteral("/tmp/ok2.jpg")}));
    EXPECT_FALSE(files.Empty());
    const QList<TEntryNotTaken> notTaken = EntriesNotTaken(files);
    ASSERT_EQ(notTaken.size(), 3);
    EXPECT_EQ(notTaken[0].Entry, QStringLiteral("smb://server/写真.jpg"));
    EXPECT_EQ(notTaken[1].Entry, QStringLiteral("file:///tmp/a%00.jpg"));
    EXPECT_EQ(notTaken[0].Reason, notTaken[1].Reason);
    EXPECT_EQ(notTaken[2].Entry, QStringLiteral("/tmp/\uFFFD.jpg"));
    EXPECT_NE(notTaken[2].Reason, notTaken[0].Reason);
    for (const TEntryNotTaken& e : notTaken)
        EXPECT_FALSE(e.Reason.isEmpty());

    QMimeData none;
    none.setData(kGnomeCopiedFilesMime, QByteArray("copy\n\0", 6));
    EXPECT_TRUE(ClipboardFiles(none).Empty());
    EXPECT_TRUE(EntriesNotTaken(ClipboardFiles(none)).isEmpty());
}

TEST(FileClipboard, OtherDataGivesNoFiles)
{
    // Text only; a GNOME form whose first line is no verb falls back to the URI list.
    auto text = Only({{"text/plain", "/tmp/a.jpg"}});
    EXPECT_TRUE(ClipboardFiles(*text).NativePaths.isEmpty());
    EXPECT_FALSE(OffersFiles(*text));
    EXPECT_TRUE(OffersFiles(*Only({{kUriListMime, ""}})));
    EXPECT_TRUE(OffersFiles(*Only({{kGnomeCopiedFilesMime, ""}})));
    auto odd = Only({{kGnomeCopiedFilesMime, "link\nfile:///tmp/a.jpg"}, {kUriListMime, "file:///tmp/b.jpg\r\n"}});
    const TClipboardFiles files = ClipboardFiles(*odd);
    EXPECT_EQ(files.Paths, QStringList{QStringLiteral("/tmp/b.jpg")});
    EXPECT_FALSE(files.Cut);
}

TEST(FileDrag, EffectFollowsTheKeysAndWhatTheSourceAllows)
{
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    struct Case {
        Qt::KeyboardModifiers keys;
        Qt::DropActions allowed;
        bool own;
        Qt::DropAction effect;
    };
    const Case cases[] = {
        {Qt::NoModifier, all, false, Qt::MoveAction},
        {Qt::ShiftModifier, all, false, Qt::MoveAction},
        {Qt::ControlModifier, all, false, Qt::CopyAction},
        {Qt::ShiftModifier | Qt::ControlModifier, all, false, Qt::MoveAction},
        {Qt::ControlModifier, Qt::MoveAction | Qt::LinkAction, false, Qt::MoveAction},
        {Qt::ShiftModifier, Qt::CopyAction, false, Qt::CopyAction},
        {Qt::NoModifier, Qt::CopyAction | Qt::LinkAction, false, Qt::CopyAction},
        {Qt::NoModifier, Qt::LinkAction, false, Qt::LinkAction},
        {Qt::NoModifier, Qt::IgnoreAction, false, Qt::IgnoreAction},
        {Qt::ControlModifier, all, true, Qt::IgnoreAction}, // the file area's own drag
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileDropAction(c.keys, c.allowed, c.own), c.effect)
            << int(c.keys) << " " << int(c.allowed) << " " << c.own;

    const QPoint press(100, 100);
    EXPECT_FALSE(FileDragStarts(press, press + QPoint(10, -10)));
    EXPECT_FALSE(FileDragStarts(press, press + QPoint(16, 16)));
    EXPECT_TRUE(FileDragStarts(press, press + QPoint(17, 0)));
    EXPECT_TRUE(FileDragStarts(press, press + QPoint(0, -17)));
}
