/*
 * Checks the hand-over frame codec and two helpers around it. Frames come from
 * EncodeHandOverFrame, or from RawFrame for header values the encoder never writes. They are fed
 * to THandOverDecoder whole, one byte at a time or split inside a header. Feed reports whether the
 * stream is still open, TakeFrames hands over the frames completed so far, and Pending counts
 * bytes held towards the next frame. The mapping from a picture count to a layout command and the
 * server path under XDG_RUNTIME_DIR are checked too.
 */
#include "platform/HandOver.h"
#include "tests/platform/HandOverRawFrame.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

namespace {


// Feeds the whole stream in one call and returns every frame completed by it; ok, when given,
// receives Feed's verdict.
std::vector<THandOverFrame> DecodeAll(const QByteArray& stream, bool* ok = nullptr)
{
    THandOverDecoder decoder;
    const bool fed = decoder.Feed(stream);
    if (ok)
        *ok = fed;
    return decoder.TakeFrames();
}

} // namespace

TEST(HandOverFrame, EncodesHeaderTextAndNul)
{
    const QByteArray frame = EncodeHandOverFrame(COPYDATA_COMMAND, 0x0102030405060708ull, "NEW");
    // The data size is 4 because the encoder appends a NUL to the three bytes of "NEW".
    EXPECT_EQ(frame, RawFrame(1, 4, 0x0102030405060708ull, QByteArray("NEW\0", 4)));
    EXPECT_EQ(HandOverAnswer(), QByteArray(4, '\0'));
}

TEST(HandOverFrame, DecodesFedByteByByteAndTwoFramesInOneWrite)
{
    const QString path = QString::fromUtf8("/home/写真/IMG_0001.JPG");
    const QByteArray two = EncodeHandOverFrame(COPYDATA_FILE, 4242, path) + EncodeHandOverFrame(COPYDATA_COMMAND, 4242, "MODE4");

    // One byte at a time: nothing until a frame is whole.
    THandOverDecoder decoder;
    std::vector<THandOverFrame> frames;
    // TakeFrames after every byte shows that a frame appears only once its last byte arrives, and
    // then exactly once.
    for (char c : two) {
        ASSERT_TRUE(decoder.Feed(&c, 1));
        for (auto& f : decoder.TakeFrames())
            frames.push_back(std::move(f));
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(decoder.Pending(), 0);
    EXPECT_EQ(frames[0].Kind, COPYDATA_FILE);
    EXPECT_EQ(frames[0].Sender, 4242u);
    EXPECT_EQ(frames[0].Text, path);
    EXPECT_TRUE(frames[0].HadNul);
    EXPECT_EQ(frames[1].Kind, COPYDATA_COMMAND);
    EXPECT_EQ(frames[1].Text, "MODE4");

    // Both in one chunk, and a chunk that ends inside the second header.
    EXPECT_EQ(DecodeAll(two).size(), 2u);
    THandOverDecoder split;
    // The cut lies 5 bytes past the end of the first frame, inside the second header, so Pending
    // must report those 5 bytes as held.
    const qsizetype cut = EncodeHandOverFrame(COPYDATA_FILE, 4242, path).size() + 5;
    ASSERT_TRUE(split.Feed(two.left(cut)));
    EXPECT_EQ(split.TakeFrames().size(), 1u);
    EXPECT_EQ(split.Pending(), 5);
    ASSERT_TRUE(split.Feed(two.mid(cut)));
    auto rest = split.TakeFrames();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].Text, "MODE4");
}

TEST(HandOverFrame, TextRules)
{
    struct Case {
        const char* name;
        quint32 dataSize;
        QByteArray data;
        QString text;
        bool hadNul;
    };
    const Case cases[] = {
        {"zero data size is an empty text", 0, {}, "", false},
        {"a lone NUL is an empty text", 1, QByteArray(1, '\0'), "", true},
        // Without its NUL the whole data is the text: the last character is not dropped.
        {"no NUL keeps every byte", 5, "MODE9", "MODE9", false},
        {"text ends at its first NUL", 8, QByteArray("NEW\0MODE", 8), "NEW", true},
        {"bytes that are not UTF-8", 3, QByteArray("a\xff\0", 3), QString("a") + QChar(0xFFFD), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        const auto frames = DecodeAll(RawFrame(COPYDATA_FILE, c.dataSize, 7, c.data), &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].Text, c.text);
        EXPECT_EQ(frames[0].HadNul, c.hadNul);
    }
}

TEST(HandOverFrame, UnknownKindsArePassedOn)
{
    // Neither 0xDEADBEEF nor kind 2 is rejected: the decoder hands the kind through unchanged for
    // the caller to judge.
    const auto frames = DecodeAll(RawFrame(0xDEADBEEF, 2, 1, QByteArray("x\0", 2)) + EncodeHandOverFrame(2, 1, "y"));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].Kind, 0xDEADBEEFu);
    EXPECT_EQ(frames[0].Text, "x");
    EXPECT_EQ(frames[1].Kind, 2u);
}

TEST(HandOverFrame, OversizedFrameClosesTheStream)
{
    // The largest frame passes; one byte more, or a size that would wrap round in 32 bits, closes.
    const quint32 largest = HandOverMaxFrameSize - HandOverHeaderSize;
    bool ok = false;
    // Data of exactly this size makes the frame HandOverMaxFrameSize long, and since no NUL comes,
    // the text keeps all of it.
    auto frames = DecodeAll(RawFrame(COPYDATA_FILE, largest, 1, QByteArray(largest, 'a')), &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Text.size(), largest);

    for (quint32 size : {largest + 1, 0xFFFFFFFFu, 0xFFFFFFF0u}) {
        SCOPED_TRACE(size);
        THandOverDecoder decoder;
        // The verdict comes with the header, before any of the data.
        const QByteArray good = EncodeHandOverFrame(COPYDATA_COMMAND, 1, "NEW");
        EXPECT_FALSE(decoder.Feed(good + RawFrame(COPYDATA_FILE, size, 1, {})));
        EXPECT_TRUE(decoder.Closed());
        EXPECT_EQ(decoder.TakeFrames().size(), 1u); // the whole frame before it still counts
        // Once closed, the decoder keeps refusing, even a good frame, and holds none of it.
        EXPECT_FALSE(decoder.Feed(good));
        EXPECT_TRUE(decoder.TakeFrames().empty());
        EXPECT_EQ(decoder.Pending(), 0);
    }
}

TEST(HandOverFrame, LayoutCommandForCount)
{
    // Counts up to 2 give MODE2, 3–4 give MODE4, 5–6 give MODE6, 7–8 give MODE8, and 9 or more, as
    // 12 shows, give MODE9.
    const std::pair<int, const char*> cases[] = {{0, "MODE2"}, {1, "MODE2"}, {2, "MODE2"}, {3, "MODE4"}, {4, "MODE4"},
                                                 {5, "MODE6"}, {6, "MODE6"}, {7, "MODE8"}, {8, "MODE8"}, {9, "MODE9"}, {12, "MODE9"}};
    for (const auto& [count, command] : cases)
        EXPECT_EQ(HandOverLayoutCommand(count), command) << count;
}

TEST(HandOverFrame, ServerPathUnderRuntimeFolder)
{
    // The old value is restored afterwards, or unset when it was absent, so later tests see the
    // environment unchanged.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", "/run/user/1234");
    EXPECT_EQ(HandOverServerPath(), "/run/user/1234/orvi/TMultiForm");
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}
