// The reasons the windows give for the system's errors: Japanese for every error a photographer
// meets, never the C library's English, and a number for the rest.
#include "platform/SystemErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// No Latin letter in a reason: the C library's texts ("Permission denied") are all Latin letters.
bool HasLatinLetter(const QString& s)
{
    for (const QChar c : s)
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            return true;
    return false;
}

} // namespace

TEST(SystemErrorTextTest, ThePhotographersErrorsHaveTheirOwnJapaneseText)
{
    const struct {
        int Error;
        const char16_t* Says;
    } cases[] = {
        {EPERM, u"この操作は許可されていません"},
        {EACCES, u"アクセス権がありません"},
        {EROFS, u"読み取り専用のボリュームです"},
        {ENOSPC, u"ディスクの空き領域が足りません"},
        {EDQUOT, u"ディスクの使用量の上限を超えています"},
        {ENOENT, u"ファイルまたはフォルダが見つかりません"},
        {EEXIST, u"同じ名前のファイルまたはフォルダが既にあります"},
        {ENAMETOOLONG, u"ファイル名が長すぎます"},
        {EXDEV, u"移動元と移動先が別のデバイスにあります"},
        {EBUSY, u"ファイルまたはデバイスが使用中です"},
        {EIO, u"入出力エラーが発生しました（メディアか接続の異常）"},
        {ENODEV, u"デバイスが見つかりません（取り外された可能性があります）"},
        {ENOTDIR, u"フォルダではありません"},
        {EISDIR, u"フォルダです"},
        {ENOTEMPTY, u"フォルダが空ではありません"},
        {EMFILE, u"開いているファイルが多すぎます"},
        {EFBIG, u"ファイルが大きすぎます"},
        {ENOMEM, u"メモリが足りません"},
        {EINVAL, u"この名前やファイルでは行えない操作です"},
    };
    std::set<QString> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.Error));
        const QString text = SystemErrorText(c.Error);
        EXPECT_EQ(text, QString::fromUtf16(c.Says)) << S(text);
        EXPECT_FALSE(HasLatinLetter(text)) << S(text);
        EXPECT_TRUE(seen.insert(text).second) << "two errors read the same: " << S(text);
    }
}

// Any other number: the general text with the number, so that the user can still report it; never
// the C library's English and never an empty reason.
TEST(SystemErrorTextTest, OtherErrorsSayTheNumber)
{
    for (const int error : {EPROTO, ENOLINK, EBADF, 1234, -5}) {
        SCOPED_TRACE(error);
        const QString text = SystemErrorText(error);
        EXPECT_EQ(text, QStringLiteral("システムエラー（番号 %1）").arg(error)) << S(text);
        EXPECT_FALSE(HasLatinLetter(text)) << S(text);
    }
    EXPECT_FALSE(SystemErrorText(0).isEmpty());
    EXPECT_FALSE(HasLatinLetter(SystemErrorText(0)));
}
