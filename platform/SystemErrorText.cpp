/*
 * Maps a system error number to a Japanese reason for display. The switch returns a fixed message
 * for each number it lists; any other number falls through to a generic text that shows the number
 * itself.
 */
#include "platform/SystemErrorText.h"

#include <cerrno>

QString SystemErrorText(int error)
{
    switch (error) {
    case EPERM: return QStringLiteral("この操作は許可されていません");
    case EACCES: return QStringLiteral("アクセス権がありません");
    case EROFS: return QStringLiteral("読み取り専用のボリュームです");
    case ENOSPC: return QStringLiteral("ディスクの空き領域が足りません");
    case EDQUOT: return QStringLiteral("ディスクの使用量の上限を超えています");
    case EFBIG: return QStringLiteral("ファイルが大きすぎます");
    case ENOENT: return QStringLiteral("ファイルまたはフォルダが見つかりません");
    case EEXIST: return QStringLiteral("同じ名前のファイルまたはフォルダが既にあります");
    case ENAMETOOLONG: return QStringLiteral("ファイル名が長すぎます");
    case EXDEV: return QStringLiteral("移動元と移動先が別のデバイスにあります");
    case EBUSY: return QStringLiteral("ファイルまたはデバイスが使用中です");
    case ETXTBSY: return QStringLiteral("ファイルが使用中です");
    case EIO: return QStringLiteral("入出力エラーが発生しました（メディアか接続の異常）");
    // ENODEV has no return of its own, so it falls into ENXIO's case and both give the same
    // device-missing message.
    case ENODEV:
    case ENXIO: return QStringLiteral("デバイスが見つかりません（取り外された可能性があります）");
    case ENOTDIR: return QStringLiteral("フォルダではありません");
    case EISDIR: return QStringLiteral("フォルダです");
    case ENOTEMPTY: return QStringLiteral("フォルダが空ではありません");
    case ELOOP: return QStringLiteral("シンボリックリンクの参照が多すぎます");
    case EMLINK: return QStringLiteral("リンクの数が多すぎます");
    // The per-process and system-wide open-file limits share one message, since the user's remedy
    // reads the same.
    case EMFILE:
    case ENFILE: return QStringLiteral("開いているファイルが多すぎます");
    case ENOMEM: return QStringLiteral("メモリが足りません");
    case EINVAL: return QStringLiteral("この名前やファイルでは行えない操作です");
    case EOPNOTSUPP: return QStringLiteral("このファイルシステムでは対応していない操作です");
    case ESTALE: return QStringLiteral("ネットワーク上のファイルが使用できなくなりました");
    case ETIMEDOUT: return QStringLiteral("応答がないまま時間切れになりました");
    case EAGAIN: return QStringLiteral("一時的に使用できません");
    case EINTR: return QStringLiteral("処理が中断されました");
    // Zero carries no cause, so it reports an unknown error rather than showing "番号 0" in the
    // generic fallback.
    case 0: return QStringLiteral("原因不明のエラーです");
    }
    // Any unlisted number, negative ones included, ends here; for example 71 yields "システムエラー（番号
    // 71）".
    return QStringLiteral("システムエラー（番号 %1）").arg(error);
}
