/*
 * Checks the conversion of ISO-2022-JP style JIS text to Shift_JIS and the decoding of code page
 * 932 bytes to QString. A case table pins down escape handling and input cut short at any point. A
 * prefix sweep lets a sanitizer catch reads past the end. Every 94×94 JIS pair is compared against
 * the system iconv when it is present. A last table covers decoding, where invalid bytes become
 * U+FFFD.
 */
#include "metadata/JConvert.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
// Builds bytes from ints so values above 0x7F need no escaped string literals; each value is
// narrowed to char.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}
} // namespace

TEST(JConvert, JisToSjisFollowsEscapes)
{
    const struct {
        const char* name;
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"kanji between escapes", bytes({0x1B, '$', 'B', 0x30, 0x21, 0x1B, '(', 'B'}), bytes({0x88, 0x9F})},
        {"plain ascii", QByteArray("Canon EOS 10D"), QByteArray("Canon EOS 10D")},
        {"text around a kanji", QByteArray("a\x1B$B\x30\x21\x1B(Bb"), bytes({'a', 0x88, 0x9F, 'b'})},
        {"two pairs, even and odd row", QByteArray("\x1B$B\x30\x21\x25\x22\x25\x60\x1B(B"),
         bytes({0x88, 0x9F, 0x83, 0x41, 0x83, 0x80})},
        {"other escape keeps the mode", QByteArray("\x1B$B\x30\x21\x1BxyA\x22"), bytes({0x88, 0x9F, 0x91, 0x41})},
        {"ESC right after an escape is data", QByteArray("\x1B(B\x1B\x41"), bytes({0x1B, 0x41})},
        {"ESC as first byte of a pair", QByteArray("\x1B$B\x1B\x21"), JisPairToSjis(0x1B, 0x21)},
        {"empty", QByteArray(), QByteArray()},
        {"lone ESC at the end", QByteArray("ab\x1B"), QByteArray("ab")},
        {"escape cut short", QByteArray("ab\x1B$"), QByteArray("ab")},
        {"escape with nothing after", QByteArray("ab\x1B$B"), QByteArray("ab")},
        {"pair cut short", QByteArray("\x1B$B\x30\x21\x30"), bytes({0x88, 0x9F})},
    };
    // Compared as hex text so a mismatch prints readable bytes. For example, pair 30 21 gives 88
    // 9F; 25 22 gives 83 41 while 25 60 gives 83 80, stepping over 7F. An escape or pair cut short
    // is dropped rather than emitted.
    for (const auto& c : cases)
        EXPECT_EQ(JisToSjis(c.in).toHex(' ').toStdString(), c.out.toHex(' ').toStdString()) << c.name;
}

TEST(JConvert, JisToSjisNeverReadsPastTheEnd)
{
    // Every prefix of a text with escapes and pairs: the copies end exactly at the cut, so a read past
    // the end shows up under AddressSanitizer.
    const QByteArray text("x\x1B$B\x30\x21\x25\x60\x1B(By\x1B$@\x21");
    // Each output of a prefix must be a prefix of the full text's output, so cutting never invents
    // or reorders bytes.
    for (qsizetype n = 0; n <= text.size(); ++n) {
        const QByteArray cut(text.constData(), n);
        const QByteArray out = JisToSjis(cut);
        EXPECT_TRUE(JisToSjis(text).startsWith(out)) << n;
    }
}

TEST(JConvert, JisPairsMatchTheSystemConverter)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("iconv"));
    // Hosts without iconv skip the test instead of failing.
    if (program.isEmpty())
        GTEST_SKIP() << "no iconv program";
    // One line per pair, each switched into JIS X 0208 and back, so a pair iconv cannot convert
    // leaves an empty line and the others stay in step.
    QByteArray input;
    // Emits 94×94 = 8836 lines in row-major order, which is the order the later indexing assumes.
    for (int j1 = 0x21; j1 <= 0x7E; ++j1)
        for (int j2 = 0x21; j2 <= 0x7E; ++j2)
            input += QByteArray("\x1B$B") + static_cast<char>(j1) + static_cast<char>(j2) + "\x1B(B\n";
    QProcess iconv;
    // -c drops characters iconv cannot convert, which leaves their lines empty instead of stopping
    // the run.
    iconv.start(program, {QStringLiteral("-c"), QStringLiteral("-f"), QStringLiteral("ISO-2022-JP"),
                          QStringLiteral("-t"), QStringLiteral("CP932")});
    ASSERT_TRUE(iconv.waitForStarted());
    iconv.write(input);
    iconv.closeWriteChannel();
    ASSERT_TRUE(iconv.waitForFinished(60000));
    const QList<QByteArray> lines = iconv.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), 94 * 94);
    int compared = 0;
    for (int j1 = 0x21; j1 <= 0x7E; ++j1)
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            // Line index for 30 21 is (0x30-0x21)*94 + 0 = 1410.
            const QByteArray& expected = lines[(j1 - 0x21) * 94 + (j2 - 0x21)];
            if (expected.isEmpty())
                continue; // not a JIS X 0208 character
            ++compared;
            EXPECT_EQ(JisPairToSjis(static_cast<quint8>(j1), static_cast<quint8>(j2)).toHex().toStdString(),
                      expected.toHex().toStdString())
                << std::hex << j1 << ' ' << j2;
        }
    // Requires most of the table to convert, so an iconv that yields only empty lines cannot pass
    // vacuously.
    EXPECT_GT(compared, 6800);
}

TEST(SjisToQString, DecodesCodePage932)
{
    const struct {
        const char* name;
        QByteArray in;
        const char* utf8;
    } cases[] = {
        {"ascii", QByteArray("F2.8 1/60"), "F2.8 1/60"},
        {"half-width katakana", bytes({0xB1, 0xB2, 0xB3}), "ｱｲｳ"},
        {"semi-voiced mark", bytes({0xCA, 0xDF}), "ﾊﾟ"},
        {"kanji", bytes({0x88, 0x9F}), "亜"},
        {"seconds", bytes({'1', '/', '6', '0', 0x95, 0x62}), "1/60秒"},
        {"backslash stays", bytes({0x5C, 0x88, 0x9F}), "\\亜"},
        {"wave dash", bytes({0x81, 0x60}), "～"},
        {"NEC circled one", bytes({0x87, 0x40}), "①"},
        {"invalid lead bytes", bytes({'a', 0x80, 'b', 0xFF, 0x88, 0x9F}), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD亜"},
        {"bad second byte", bytes({0x88, 0x20, 'x'}), "\xEF\xBF\xBD x"},
        {"lead byte at the end", bytes({'a', 0x88}), "a\xEF\xBF\xBD"},
        {"empty", QByteArray(), ""},
    };
    // A bad second byte yields U+FFFD and is then decoded on its own (0x88 0x20 gives U+FFFD then
    // a space), and 0x5C stays a backslash.
    for (const auto& c : cases)
        EXPECT_EQ(SjisToQString(c.in).toStdString(), c.utf8) << c.name;
}
