/*
 * Gives each maker-note entry its Japanese name and its display text. Each entry has a key that
 * joins the maker kind and the tag. Names come from a table sorted by key and found by binary
 * search. MakerKeyValueText picks a rule set by the entry's TIFF type. Each rule set tries its own
 * per-key cases first, then the enumeration tables in CodeRules. It returns Text when it filled
 * the text, NoItem when the entry must not be shown, and None when the caller should format the
 * value by its type. Rules read the value from the file's current position, so a value outside the
 * entry's field must already be sought. MakerFirstWord and MakerFirstLong take a one-value SHORT
 * or LONG from the entry's own field instead.
 */
#include "metadata/MakerNoteText.h"

#include "metadata/IfdTagText.h"
#include "metadata/NumText.h"

#include <QStringList>

#include <algorithm>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace {
// The kind goes in the high 16 bits and the tag in the low 16, so keys sort by kind, then by tag.
// For example, K(31, 0x3006) is 0x1F3006. A tag must stay below 0x10000 or it would spill into the
// kind.
constexpr std::int32_t K(int kind, int tag) { return (kind << 16) | tag; }

// One row of the name table. Name views a static UTF-16 literal, which StaticText turns into the
// returned QString.
struct TTagName {
    std::int32_t Key;
    std::u16string_view Name;
};

// Sorted by key. Kinds 26 and 28 are walked but have no names of their own.
constexpr TTagName TagNames[] = {
    // mkOlympus
    {K(1, 0x0100), u"サムネイル情報"},
    {K(1, 0x0200), u"撮影モード"},
    {K(1, 0x0201), u"画質モード"},
    {K(1, 0x0202), u"マクロモード"},
    {K(1, 0x0204), u"デジタルズーム"},
    {K(1, 0x0207), u"ハードウェアタイプ"},
    {K(1, 0x0208), u"PictInfo"},
    {K(1, 0x0209), u"CameraID"},
    {K(1, 0x020B), u"画像幅"},
    {K(1, 0x020C), u"画像高さ"},
    {K(1, 0x0302), u"ワンタッチWB"},
    {K(1, 0x1004), u"フラッシュモード"},
    {K(1, 0x1006), u"ブラケットEV補正値"},
    {K(1, 0x100B), u"フォーカスモード"},
    {K(1, 0x100D), u"ズーム位置"},
    {K(1, 0x100F), u"シャープネス"},
    {K(1, 0x1015), u"ホワイトバランス"},
    {K(1, 0x1017), u"赤WB補正値"},
    {K(1, 0x1018), u"青WB補正値"},
    {K(1, 0x101A), u"シリアル番号"},
    {K(1, 0x1023), u"フラッシュ発光量補正"},
    {K(1, 0x1029), u"コントラスト"},
    {K(1, 0x102E), u"画像幅"},
    {K(1, 0x102F), u"画像高さ"},
    {K(1, 0x1034), u"圧縮率"},
    // mkEpson
    {K(2, 0x0200), u"撮影モード"},
    {K(2, 0x0201), u"画質モード"},
    {K(2, 0x0202), u"マクロモード"},
    {K(2, 0x0204), u"デジタルズーム"},
    {K(2, 0x0207), u"ハードウェアタイプ"},
    {K(2, 0x0209), u"CameraID"},
    {K(2, 0x020B), u"画像幅"},
    {K(2, 0x020C), u"画像高さ"},
    {K(2, 0x020D), u"ハードウェアタイプ"},
    {K(2, 0x0280), u"サムネイル情報"},
    {K(2, 0x0301), u"サムネイル情報"},
    {K(2, 0x0E00), u"PrintIM IFD"},
    // mkSanyo
    {K(3, 0x0100), u"サムネイル画像"},
    {K(3, 0x0201), u"画質モード"},
    {K(3, 0x0202), u"撮影モード"},
    {K(3, 0x0204), u"デジタルズーム"},
    {K(3, 0x020E), u"連写モード"},
    {K(3, 0x020F), u"ワイドレンジショット"},
    {K(3, 0x0210), u"リアルカラーイコライザー"},
    {K(3, 0x0213), u"クイックショット"},
    {K(3, 0x0214), u"セルフタイマー"},
    {K(3, 0x0216), u"ボイスメモ"},
    {K(3, 0x0218), u"フリッカー軽減"},
    {K(3, 0x021A), u"フォーカスモード"},
    {K(3, 0x0225), u"フラッシュモード"},
    {K(3, 0x0E00), u"PrintIM IFD"},
    // mkNikonCoolpix
    {K(5, 0x0003), u"撮影モード"},
    {K(5, 0x0004), u"カラーモード"},
    {K(5, 0x0005), u"階調補正"},
    {K(5, 0x0007), u"ホワイトバランス"},
    {K(5, 0x0008), u"フォーカス"},
    {K(5, 0x000A), u"デジタルズーム"},
    {K(5, 0x000B), u"コンバーター"},
    // mkNikon
    {K(6, 0x0001), u"データバージョン"},
    {K(6, 0x0002), u"ISO設定"},
    {K(6, 0x0003), u"カラーモード"},
    {K(6, 0x0004), u"画質モード"},
    {K(6, 0x0005), u"ホワイトバランス"},
    {K(6, 0x0006), u"輪郭の強調"},
    {K(6, 0x0007), u"フォーカスモード"},
    {K(6, 0x0008), u"フラッシュモード"},
    {K(6, 0x000B), u"ホワイトバランス補正値"},
    {K(6, 0x000F), u"ISOMode"},
    {K(6, 0x0011), u"サムネイル情報 IFD"},
    {K(6, 0x0080), u"画像モード"},
    {K(6, 0x0081), u"階調補正"},
    {K(6, 0x0082), u"レンズコンバーター"},
    {K(6, 0x0084), u"レンズ情報"},
    {K(6, 0x0085), u"マニュアルフォーカス距離"},
    {K(6, 0x0086), u"デジタルズーム"},
    {K(6, 0x0088), u"フォーカスエリア"},
    {K(6, 0x0089), u"動作モード"},
    {K(6, 0x008D), u"色空間情報"},
    {K(6, 0x008F), u"シーンモード"},
    {K(6, 0x0092), u"色相補正値"},
    {K(6, 0x0094), u"彩度補正"},
    {K(6, 0x0095), u"ノイズ除去"},
    {K(6, 0x00A5), u"差し引き撮影回数"},
    {K(6, 0x00A6), u"削除回数"},
    {K(6, 0x00A7), u"撮影回数"},
    {K(6, 0x00A9), u"仕上がり設定"},
    {K(6, 0x00AB), u"デジタルイメージプログラム"},
    {K(6, 0x0100), u"サムネイル情報"},
    {K(6, 0x0E00), u"PrintIM IFD"},
    // mkCasio
    {K(7, 0x0001), u"撮影モード"},
    {K(7, 0x0002), u"撮影画質"},
    {K(7, 0x0003), u"フォーカスモード"},
    {K(7, 0x0004), u"フラッシュモード"},
    {K(7, 0x0005), u"フラッシュ強度"},
    {K(7, 0x0006), u"被写体までの距離"},
    {K(7, 0x0007), u"ホワイトバランス"},
    {K(7, 0x000A), u"デジタルズーム"},
    {K(7, 0x000B), u"シャープネス"},
    {K(7, 0x000C), u"コントラスト"},
    {K(7, 0x000D), u"彩度"},
    {K(7, 0x0014), u"CCD感度"},
    {K(7, 0x0016), u"色強調"},
    {K(7, 0x0017), u"フィルター"},
    {K(7, 0x0018), u"フォーカスエリア"},
    {K(7, 0x0019), u"フラッシュ強度"},
    {K(7, 0x0E00), u"PrintIM IFD"},
    // mkCanon
    {K(8, 0x0006), u"イメージの種類 "},
    {K(8, 0x0007), u"ファームウェア"},
    {K(8, 0x0008), u"ファイル番号"},
    {K(8, 0x0009), u"所有者名"},
    {K(8, 0x000C), u"シリアル番号"},
    {K(8, 0x00AE), u"色温度"},
    {K(8, 0x00B4), u"現像パラメーター"},
    // mkKonica
    {K(9, 0x0E00), u"PrintIM IFD"},
    // mkFujifilm
    {K(12, 0x0000), u"バージョン"},
    {K(12, 0x1000), u"画質モード"},
    {K(12, 0x1001), u"シャープネス"},
    {K(12, 0x1002), u"ホワイトバランス"},
    {K(12, 0x1003), u"カラー"},
    {K(12, 0x1004), u"階調補正"},
    {K(12, 0x1010), u"フラッシュモード"},
    {K(12, 0x1011), u"ストロボ明るさ"},
    {K(12, 0x1020), u"マクロモード"},
    {K(12, 0x1021), u"フォーカスモード"},
    {K(12, 0x1022), u"センター固定AF"},
    {K(12, 0x1023), u"フォーカスポイント"},
    {K(12, 0x1030), u"スローシンクロ"},
    {K(12, 0x1031), u"撮影モード"},
    {K(12, 0x1100), u"連写モード"},
    {K(12, 0x1101), u"連写連番"},
    {K(12, 0x1210), u"FinePixカラー"},
    {K(12, 0x1300), u"手ぶれ警告"},
    {K(12, 0x1301), u"フォーカス状態"},
    {K(12, 0x1302), u"露出状態"},
    {K(12, 0x8002), u"グループ番号"},
    {K(12, 0x8003), u"コマ番号"},
    // mkFujifilm230HD
    {K(14, 0x0000), u"バージョン"},
    {K(14, 0x1000), u"画質モード"},
    // mkSony
    {K(17, 0x0E00), u"PrintIM IFD"},
    // mkMinolta
    {K(18, 0x0081), u"サムネイル画像"},
    {K(18, 0x0088), u"サムネイル画像"},
    {K(18, 0x0089), u"サムネイル画像サイズ"},
    {K(18, 0x0101), u"カラーモード"},
    {K(18, 0x0102), u"画質モード"},
    {K(18, 0x0103), u"画像サイズ"},
    {K(18, 0x0201), u"画質モード"},
    {K(18, 0x0202), u"マクロモード"},
    {K(18, 0x0204), u"デジタルズーム"},
    {K(18, 0x021D), u"マニュアルWB"},
    {K(18, 0x0E00), u"PrintIM IFD"},
    // mkPentax
    {K(19, 0x0001), u"撮影モード"},
    {K(19, 0x0002), u"画質モード"},
    {K(19, 0x0003), u"フォーカスモード"},
    {K(19, 0x0004), u"フラッシュモード"},
    {K(19, 0x0007), u"ホワイトバランス"},
    {K(19, 0x000A), u"デジタルズーム"},
    {K(19, 0x000B), u"シャープネス"},
    {K(19, 0x000C), u"コントラスト"},
    {K(19, 0x000D), u"彩度"},
    {K(19, 0x0014), u"CCD感度"},
    {K(19, 0x0017), u"カラーモード"},
    {K(19, 0x0E00), u"PrintIM IFD"},
    {K(19, 0x1000), u"タイムゾーン"},
    // mkRicoh
    {K(20, 0x0001), u"データ形式"},
    {K(20, 0x0002), u"ファームウェア"},
    {K(20, 0x0E00), u"PrintIM IFD"},
    {K(20, 0x2001), u"Ricoh Camera Info IFD"},
    // mkKyocera
    {K(24, 0x0001), u"サムネイル画像"},
    {K(24, 0x0E00), u"PrintIM IFD"},
    // mkPanasonic
    {K(25, 0x0001), u"画質モード"},
    {K(25, 0x0002), u"バージョン"},
    {K(25, 0x0003), u"ホワイトバランス"},
    {K(25, 0x001A), u"手振れ補正"},
    {K(25, 0x001C), u"マクロモード"},
    {K(25, 0x001F), u"撮影モード"},
    {K(25, 0x0028), u"カラーエフェクト"},
    {K(25, 0x0E00), u"PrintIM IFD"},
    // mkToshiba
    {K(29, 0x0E00), u"PrintIM IFD"},
    // mkCasio2
    {K(31, 0x0003), u"サムネイルサイズ"},
    {K(31, 0x0004), u"サムネイル位置"},
    {K(31, 0x0008), u"画質モード"},
    {K(31, 0x0009), u"画像サイズ"},
    {K(31, 0x000C), u"フラッシュ状態"},
    {K(31, 0x000D), u"フォーカスモード"},
    {K(31, 0x000E), u"フォーカスエリア"},
    {K(31, 0x0012), u"露出時間"},
    {K(31, 0x0013), u"レンズF値"},
    {K(31, 0x0014), u"ISO感度"},
    {K(31, 0x0016), u"露光補正"},
    {K(31, 0x0017), u"測光方式"},
    {K(31, 0x0018), u"オートブラケット"},
    {K(31, 0x0019), u"ホワイトバランス"},
    {K(31, 0x001D), u"レンズの焦点距離"},
    {K(31, 0x001F), u"彩度"},
    {K(31, 0x0020), u"コントラスト"},
    {K(31, 0x0021), u"シャープネス"},
    {K(31, 0x0022), u"ワールドタイム"},
    {K(31, 0x0023), u"ワールドタイム現在地"},
    {K(31, 0x0024), u"ワールドタイム目的地"},
    {K(31, 0x0029), u"撮影枚数"},
    {K(31, 0x0033), u"撮影モード"},
    {K(31, 0x0034), u"ドライブモード"},
    {K(31, 0x0037), u"カラースペース"},
    {K(31, 0x003F), u"レンズ情報"},
    {K(31, 0x0040), u"増減感"},
    {K(31, 0x0048), u"AEロック"},
    {K(31, 0x0049), u"ノイズリダクション"},
    {K(31, 0x004F), u"画像仕上げ"},
    {K(31, 0x0051), u"WB微調整(A-B)"},
    {K(31, 0x0E00), u"PrintIM IFD"},
    {K(31, 0x2011), u"ホワイトバランス補正値"},
    {K(31, 0x2012), u"ホワイトバランス"},
    {K(31, 0x2022), u"被写体までの距離"},
    {K(31, 0x2034), u"フラッシュ距離"},
    {K(31, 0x3000), u"撮影モード"},
    {K(31, 0x3001), u"サブ撮影モード"},
    {K(31, 0x3002), u"画質モード"},
    {K(31, 0x3003), u"フォーカスモード"},
    {K(31, 0x3006), u"タイムゾーン"},
    {K(31, 0x3007), u"ベストショット番号"},
    {K(31, 0x3014), u"CCD感度"},
    {K(31, 0x3015), u"カラーモード"},
    {K(31, 0x3016), u"色強調"},
    {K(31, 0x3017), u"フィルター"},
    // mkSigma
    {K(33, 0x0002), u"シリアル番号"},
    {K(33, 0x0003), u"ドライブモード"},
    {K(33, 0x0004), u"解像度"},
    {K(33, 0x0005), u"AFモード"},
    {K(33, 0x0006), u"フォーカスモード"},
    {K(33, 0x0007), u"ホワイトバランス"},
    {K(33, 0x0008), u"撮影モード"},
    {K(33, 0x0009), u"測光モード"},
    {K(33, 0x000A), u"レンズ焦点範囲"},
    {K(33, 0x000B), u"カラースペース"},
    {K(33, 0x000C), u"露出"},
    {K(33, 0x000D), u"コントラスト"},
    {K(33, 0x000E), u"シャドウ"},
    {K(33, 0x000F), u"ハイライト"},
    {K(33, 0x0010), u"彩度"},
    {K(33, 0x0011), u"シャープネス"},
    {K(33, 0x0012), u"X3 Fill Light"},
    {K(33, 0x0014), u"カラー調整"},
    {K(33, 0x0015), u"調整モード"},
    {K(33, 0x0016), u"画質"},
    {K(33, 0x0017), u"ファームウェア"},
    {K(33, 0x0018), u"ソフトウェア"},
    {K(33, 0x0019), u"オートブラケット"},
    // mkKddi
    {K(35, 0x0000), u"バージョン"},
    {K(35, 0x0001), u"画質モード"},
};
// Adding or removing a row means changing this count too, so a row lost by mistake fails the
// build.
static_assert(std::size(TagNames) == 249);

// Checked at compile time: each key must be strictly greater than the one before. MakerTagName's
// lower_bound depends on this order, and the strict comparison also rejects a duplicate key.
constexpr bool namesSorted()
{
    for (std::size_t i = 1; i < std::size(TagNames); ++i)
        if (!(TagNames[i - 1].Key < TagNames[i].Key))
            return false;
    return true;
}
static_assert(namesSorted());

// One value of an enumeration.
struct TCode {
    std::int64_t Value;
    std::u16string_view Text;
};

// A linear search in which the first row with the value wins, so a repeated value after it is
// never reached. A value missing from the table is shown through UnknownValueText. Several tables
// give two values the same text, as CasioSharpness does for 0 and 16.
QString codeText(std::span<const TCode> codes, std::int64_t value)
{
    for (const TCode& c : codes)
        if (c.Value == value)
            return StaticText(c.Text);
    return UnknownValueText(value);
}

// ---- enumerations ----

constexpr TCode OffOn[] = {{0, u"オフ"}, {1, u"オン"}};
constexpr TCode OlympusMacro[] = {{0, u"オフ"}, {1, u"オン"}, {2, u"スーパーマクロモード"}};
constexpr TCode OlympusFlash[] = {{1, u"自動"}, {2, u"赤目軽減"}, {3, u"強制"}, {4, u"オフ"}};
constexpr TCode OlympusFocus[] = {{0, u"AF"}, {1, u"MF"}};
// Chosen in shortRule only when the model text is exactly "D4809 ", trailing blank included. Every
// other model uses the next table, which has SOFT and HARD the other way round.
constexpr TCode OlympusSharpnessD4809[] = {{0, u"NORMAL"}, {1, u"SOFT"}, {2, u"HARD"}};
constexpr TCode OlympusSharpness[] = {{0, u"NORMAL2"}, {1, u"HARD2"}, {2, u"SOFT2"}};
// Looked up by the second word of the Olympus white-balance entry, and only when its first word is
// 2.
constexpr TCode OlympusWhiteBalance2[] = {{2, u"3000K"}, {3, u"3700K"}, {4, u"4000K"}, {5, u"4500K"},
                                          {6, u"5500K"}, {7, u"6500K"}, {8, u"7500K"}};
constexpr TCode OlympusContrast[] = {{0, u"HIGH"}, {1, u"NORMAL"}, {2, u"LOW"}};
constexpr TCode EpsonQuality[] = {{1, u"標準"}, {2, u"精細"}, {3, u"高精細"}, {16, u"RAW"}, {34, u"ハイパー"}};
// Indexed by position in shortRule, not searched, so row i must keep value i.
constexpr TCode SanyoQuality[] = {{0, u"ノーマル"}, {1, u"ファイン"}, {2, u"スーパーファイン"}};
constexpr TCode SanyoShooting[] = {{0, u"通常"}, {1, u"マクロ"}, {2, u"遠景"}, {3, u"マニュアル"}};
constexpr TCode SanyoSequence[] = {{0, u"オフ"}, {1, u"高速連写"}, {2, u"ベストセレクト"}, {3, u"オートブラケット"}};
// Both 1 and 2 show as on.
constexpr TCode SanyoSelfTimer[] = {{0, u"オフ"}, {1, u"オン"}, {2, u"オン"}};
constexpr TCode SanyoFocus[] = {{0, u"ノーマル"}, {3, u"スーパーマクロ"}};
constexpr TCode SanyoFlash[] = {{0, u"オート"}, {1, u"強制発行"}, {2, u"オフ"}, {3, u"赤目軽減"}};
constexpr TCode CoolpixQuality[] = {{1, u"VGA BASIC "},   {2, u"VGA NORMAL "},  {3, u"VGA FINE"},  {4, u"XGA BASIC"},
                                    {5, u"XGA NORMAL"},   {6, u"XGA FINE"},     {10, u"UVGA BASIC "},
                                    {11, u"UVGA NORMAL "}, {12, u"UXGA FINE"}, {20, u"HI(UNCOMPRESS) "}};
constexpr TCode CoolpixColour[] = {{1, u"カラー撮影"}, {2, u"モノクロ撮影"}};
constexpr TCode CoolpixTone[] = {{0, u"標準"}, {1, u"BR+ "}, {2, u"BR- "}, {3, u"CONT+"}, {4, u"CONT-"}};
constexpr TCode CoolpixWhiteBalance[] = {{0, u"自動"}, {1, u"プリセット"}, {2, u"昼光"}, {3, u"白熱電球"},
                                         {4, u"蛍光灯"}, {5, u"曇天"},       {6, u"スピードライト"}};
constexpr TCode CoolpixConverter[] = {{1, u"Fisheye Converter"}};
constexpr TCode NikonDrive[] = {{0, u"１コマ撮影"}, {1, u"連続撮影"}, {2, u"セルフタイマー"}};
constexpr TCode CasioRecording[] = {{1, u"通常撮影"},         {2, u"連続撮影"},     {3, u"連写撮影"},
                                    {4, u"インターバル撮影"}, {5, u"タイマー撮影"}, {7, u"パノラマ撮影"},
                                    {8, u"ムービー撮影"},     {9, u"スポーツ撮影"}, {10, u"夜景撮影"},
                                    {11, u"白黒撮影"},        {12, u"セピア撮影"},  {13, u"多重露光撮影"},
                                    {14, u"AEB撮影"},         {15, u"ポートレート撮影"}, {16, u"風景撮影"},
                                    {17, u"ベストショット"}};
constexpr TCode CasioQuality[] = {{1, u"エコノミー"}, {2, u"標準"}, {3, u"高精細"}, {4, u"超高精細"}};
constexpr TCode CasioFocus[] = {{1, u"固定"},   {2, u"マクロ"},         {3, u"オートフォーカス"}, {4, u"マニュアルフォーカス"},
                                {5, u"無限遠"}, {6, u"マルチエリアAF"}, {7, u"スポットAF"}};
constexpr TCode CasioFlash[] = {{1, u"自動発光"}, {2, u"強制発光"}, {3, u"スローシンクロ"}, {4, u"発光禁止"},
                                {5, u"赤目軽減"}};
// 12 drops the entry (handled before the table).
constexpr TCode CasioFlashIntensity[] = {{1, u"標準"}, {13, u"標準"}, {2, u"弱"}, {11, u"弱"}, {3, u"強"}, {15, u"強"}};
constexpr TCode CasioWhiteBalance[] = {{1, u"オート"}, {2, u"電球"}, {3, u"太陽光"},
                                       {4, u"蛍光灯"}, {5, u"日陰"}, {129, u"マニュアル"}};
constexpr TCode CasioSharpness[] = {{0, u"標準"}, {16, u"標準"}, {1, u"ソフト"}, {2, u"ハード"},
                                    {17, u"+1"},  {18, u"-1"},   {19, u"+2"},   {20, u"-2"}};
constexpr TCode CasioLevel[] = {{0, u"標準"}, {16, u"標準"}, {1, u"低"}, {2, u"高"},
                                {17, u"+1"},  {18, u"-1"},   {19, u"+2"}, {20, u"-2"}};
constexpr TCode CasioEnhancement[] = {{1, u"オフ"}, {2, u"赤"}, {3, u"緑"}, {4, u"青"}, {5, u"フラッシュトーン"}};
constexpr TCode CasioFilter[] = {{1, u"オフ"}, {2, u"白黒"}, {3, u"セピア"}, {4, u"赤"},  {5, u"緑"},
                                 {6, u"青"},   {7, u"黄"},   {8, u"ピンク"}, {9, u"紫"}};
constexpr TCode CasioAfPoint[] = {{1, u"中央"},    {10, u"左上"},   {11, u"中央上"}, {12, u"右上"}, {13, u"左中央"},
                                  {14, u"右中央"}, {15, u"左下"},   {16, u"中央下"}, {17, u"右下"}};
constexpr TCode CanonDevelop[] = {{1, u"標準"}, {2, u"AdobeRGB"}, {3, u"セピア"}};
constexpr TCode FujiSharpness[] = {{1, u"-"}, {2, u"SOFT"}, {3, u"NORMAL"}, {4, u"HARD"}, {5, u"+"}};
// The codes step in 256s. The fluorescent kinds differ only in the low byte: 768, 769 and 770.
constexpr TCode FujiWhiteBalance[] = {{0, u"オート"},           {256, u"晴天"},        {512, u"日陰"},
                                      {768, u"昼光色蛍光灯"},   {769, u"昼白色蛍光灯"}, {770, u"白色蛍光灯"},
                                      {1024, u"電球・白熱灯"},  {3840, u"マニュアル"},  {3841, u"マニュアル・補正"}};
constexpr TCode FujiColour[] = {{0, u"標準"}, {256, u"HIGH"}, {512, u"ORG"}, {768, u"BW"}};
constexpr TCode FujiTone[] = {{0, u"標準"}, {256, u"HARD"}, {512, u"ORG"}};
constexpr TCode FujiFlash[] = {{0, u"オート"},   {1, u"強制発光"},      {2, u"発光禁止"},
                               {3, u"赤目軽減"}, {4, u"外部フラッシュ"}};
constexpr TCode FujiFocus[] = {{0, u"オートフォーカス"}, {1, u"マニュアルフォーカス"}};
constexpr TCode FujiPicture[] = {{0, u"オート"},         {1, u"ポートレート"}, {2, u"風景"},
                                 {3, u"スポーツ"},       {4, u"スポーツ"},     {5, u"夜景"},
                                 {6, u"プログラムAE"},   {256, u"絞り優先AE"}, {512, u"シャッター速度優先AE"},
                                 {768, u"マニュアル"}};
constexpr TCode FujiContinuous[] = {{0, u"オフ"}, {1, u"オン"}, {2, u"オン(MEGA連写)"}};
constexpr TCode FujiFinePixColour[] = {{0, u"F-スタンダード"}, {16, u"F-クローム"}, {48, u"F-B&W"}};
constexpr TCode FujiBlurWarning[] = {{0, u"なし"}, {1, u"あり"}};
constexpr TCode FujiStatus[] = {{0, u"良好"}, {1, u"不良"}};
constexpr TCode MinoltaQuality[] = {{1, u"ECON"}, {2, u"STD"}, {3, u"FINE"}, {4, u"TIFF"}};
constexpr TCode MinoltaColour[] = {{0, u"カラー"},           {1, u"白黒"},             {2, u"カラー(Vivid)"},
                                   {3, u"ソラリゼーション"}, {4, u"カラー(AdobeRGB)"}, {5, u"セピア"}};
constexpr TCode MinoltaImageQuality[] = {{0, u"RAW"},        {2, u"ファイン"}, {3, u"ノーマル"},
                                         {4, u"エコノミー"}, {5, u"エクストラファイン"}};
constexpr TCode MinoltaImageSize[] = {{1, u"1600×1200"}, {2, u"1280×960"}, {3, u"640×480"}, {7, u"2048×1536"}};
constexpr TCode PentaxShooting[] = {{0, u"標準"}, {1, u"夜景"}, {2, u"マニュアル"}, {3, u"動画"}, {4, u"多重露出"}};
constexpr TCode PentaxQuality[] = {{0, u"エコノミー"}, {1, u"ファイン"}, {2, u"S.ファイン"}, {3, u"TIFF"}, {4, u"CCDRAW"}};
constexpr TCode PentaxFocus[] = {{0, u"遠景"}, {2, u"マクロ"}, {3, u"オートフォーカス"}};
constexpr TCode PentaxFlash[] = {{1, u"自動発光"}, {2, u"強制発光"}, {3, u"スローシンクロ"},
                                 {4, u"発光禁止"}, {5, u"赤目軽減"}, {6, u"赤目軽減"}};
constexpr TCode PentaxWhiteBalance[] = {{0, u"オート"},     {1, u"昼光"},      {2, u"日陰"},      {3, u"白熱灯"},
                                        {4, u"蛍光灯"},     {5, u"マニュアル"}, {6, u"蛍光灯(D)"}, {7, u"蛍光灯(N)"},
                                        {8, u"蛍光灯(W)"},  {9, u"ストロボ"},  {10, u"曇天"},     {16, u"グレー点"}};
constexpr TCode PentaxDigitalZoom[] = {{0, u"オフ"},   {1, u"1.12x"}, {2, u"1.25x"}, {3, u"1.37x"}, {4, u"1.50x"},
                                       {5, u"1.62x"}, {6, u"1.75x"}, {7, u"1.87x"}, {8, u"2.00x"}};
constexpr TCode PentaxSharpness[] = {{0, u"標準"}, {1, u"Soft"}, {2, u"Hard"}};
constexpr TCode PentaxLevel[] = {{0, u"標準"}, {1, u"Low"}, {2, u"High"}};
constexpr TCode PentaxColour[] = {{1, u"フルカラー"}, {2, u"白黒"}, {3, u"セピア"}};
constexpr TCode PanasonicQuality[] = {{2, u"ファイン"}, {3, u"スタンダード"}, {6, u"スーパーファイン"}};
constexpr TCode PanasonicWhiteBalance[] = {{1, u"オート"},   {2, u"晴天"},      {3, u"曇天"},
                                           {4, u"白熱電球"}, {5, u"マニュアル"}};
constexpr TCode PanasonicStabiliser[] = {{2, u"モード1"}, {3, u"オフ"}, {4, u"モード2"}};
constexpr TCode PanasonicMacro[] = {{1, u"オン"}, {2, u"オフ"}};
constexpr TCode PanasonicShooting[] = {{1, u"通常撮影"},         {2, u"ポートレート"},   {3, u"風景"},
                                       {4, u"高速連写"},         {5, u"夜景ポートレート"}, {6, u"プログラムAE"},
                                       {7, u"絞り優先AE"},       {9, u"マクロ撮影"},     {13, u"流し撮り撮影"},
                                       {14, u"かんたんモード"},   {16, u"自分撮り"},     {18, u"花火"},
                                       {19, u"パーティー"},       {20, u"雪"},           {21, u"夜景"}};
constexpr TCode PanasonicEffect[] = {{1, u"標準"}, {2, u"ウォーム"}, {3, u"クール"}, {4, u"白黒"}, {5, u"セピア"}};
constexpr TCode Casio2ImageSize[] = {{0, u"640×480"},   {2, u"1024×768"},  {4, u"1600×1200"},
                                     {5, u"2048×1536"}, {8, u"2560×1920"}, {20, u"2288×1712"},
                                     {21, u"2592×1944"}, {22, u"2304×1728"}, {34, u"1.5M (1536×1024)"},
                                     {35, u"4M (2400×1600)"}, {36, u"3040×2024"}, {37, u"6M (3008×2000)"}};
constexpr TCode Casio2Flash[] = {{1, u"オフ"},                   {256, u"自動発光"}, {258, u"手動発光"},
                                 {259, u"自動発光(赤目軽減)"}, {260, u"手動発光(赤目軽減)"}};
constexpr TCode Casio2Focus[] = {{0, u"ノーマル"},   {1, u"マクロ"},         {3, u"マニュアル"}, {4, u"スーパーマクロ"},
                                 {16, u"シングル"}, {17, u"コンティニュアス"}, {255, u"遠景"}};
// The last two codes only fit a SHORT read as unsigned 16 bits, which is how MakerFirstWord
// returns it.
constexpr TCode Casio2FocusArea[] = {{1, u"セレクト(左上)"},     {2, u"セレクト(上)"},     {3, u"セレクト(右上)"},
                                     {4, u"セレクト(左サイド)"}, {5, u"セレクト(左)"},     {6, u"セレクト(中央)"},
                                     {7, u"セレクト(右)"},       {8, u"セレクト(右サイド)"}, {9, u"セレクト(左下)"},
                                     {10, u"セレクト(下)"},      {11, u"セレクト(右下)"},  {65534, u"中央"},
                                     {65535, u"オート"}};
constexpr TCode Casio2Iso[] = {{0, u"50"},  {1, u"64"},  {2, u"80"},   {6, u"100"},   {8, u"100"},
                               {9, u"200"}, {12, u"400"}, {15, u"800"}, {18, u"1600"}, {21, u"3200"}};
// The codes run 10 per EV around 50. For example, 40 is -1.0, 60 is +1.0 and 57 is +0.7.
constexpr TCode Casio2ExposureComp[] = {{30, u"-2.0"}, {33, u"-1.7"}, {35, u"-1.5"}, {37, u"-1.3"}, {40, u"-1.0"},
                                        {43, u"-0.7"}, {45, u"-0.5"}, {47, u"-0.3"}, {50, u"±0"},   {53, u"+0.3"},
                                        {55, u"+0.5"}, {57, u"+0.7"}, {60, u"+1.0"}, {63, u"+1.3"}, {65, u"+1.5"},
                                        {67, u"+1.7"}, {70, u"+2.0"}};
constexpr TCode Casio2Metering[] = {{0, u"分割測光"}, {1, u"中央重点測光"}, {2, u"スポット測光"}};
constexpr TCode Casio2Bracket[] = {{0, u"オフ"},        {3, u"オン(±1.0)"},  {6, u"オン(±2.0)"},
                                   {10, u"オン(±0.5)"}, {11, u"オン(±1.5)"}};
constexpr TCode Casio2WhiteBalance[] = {{0, u"オート"},    {1, u"昼光"},       {2, u"日陰"},       {4, u"白熱灯"},
                                        {5, u"マニュアル"}, {6, u"蛍光灯(D)"}, {7, u"蛍光灯(N)"}, {8, u"蛍光灯(W)"},
                                        {9, u"ストロボ"},  {10, u"曇天"},     {16, u"グレー点"}, {17, u"色温度指定"}};
// The codes are not in level order: 0 is -2, 1 is standard and 3 is -1.
constexpr TCode Casio2Level[] = {{0, u"-2"}, {1, u"標準"}, {2, u"+2"}, {3, u"-1"}, {4, u"+1"}, {5, u"-3"}, {6, u"+3"}};
constexpr TCode Casio2ColourSpace[] = {{0, u"sRGB"}, {1, u"AdobeRGB"}};
constexpr TCode Casio2Finish[] = {{0, u"ナチュラル"}, {1, u"鮮やか"}};
constexpr TCode Casio2WhiteBalance2[] = {{0, u"太陽光"}, {1, u"オート"}, {15, u"オート"},     {3, u"日陰"},
                                         {5, u"蛍光灯"}, {9, u"電球"},   {12, u"フラッシュ"}, {13, u"マニュアル"}};
constexpr TCode Casio2Recording[] = {{2, u"通常撮影"}, {6, u"ベストショット"}, {10, u"夜景撮影"}};
// Code 1 gives empty text, so an ordinary sub-mode shows as nothing.
constexpr TCode Casio2SubRecording[] = {{1, u""}, {7, u"セルフタイマー"}, {10, u"カップリングショット"}};
constexpr TCode Casio2ColourMode[] = {{0, u"カラー"}, {2, u"白黒"}, {3, u"セピア"}};
constexpr TCode Casio2Enhancement[] = {{0, u"オフ"}, {1, u"青"}, {3, u"緑"},     {4, u"黄"},
                                       {5, u"赤"},   {6, u"紫"}, {7, u"ピンク"}, {9, u"肌色"}};
// Used by byteRule for the first byte of the Casio2 recording-mode entry. A scene text from
// Casio2Scene may follow it.
constexpr TCode Casio2Program[] = {{0, u"ピクチャー"},         {1, u"オートピクチャー"}, {2, u"プログラム"},
                                   {3, u"グリーンプログラム"}, {4, u"シャッター速度優先"}, {6, u"シャッター速度優先"},
                                   {5, u"絞り優先"},           {7, u"絞り優先"},         {8, u"マニュアル"},
                                   {11, u"マニュアル"},         {9, u"バルブ"}};
// Appended straight after the program text; code 0 adds nothing.
constexpr TCode Casio2Scene[] = {{0, u""},         {4, u"(標準)"}, {5, u"(人物)"},       {6, u"(風景)"},
                                 {7, u"(マクロ)"}, {8, u"(動体)"}, {9, u"(夜景人物)"}, {10, u"(ストロボオフ)"}};
constexpr TCode Casio2Drive[] = {{0, u"シングル"}, {1, u"連続"}};

// Keys whose first value is looked up in an enumeration, by type.
struct TCodeRule {
    std::int32_t Key;
    // A rule holds only for entries of this type, so one key can have rules for several types.
    // K(6, 0x0089) has one for SHORT and one for BYTE.
    std::uint16_t Type;
    std::span<const TCode> Codes;
};

// Searched in order and need not be sorted. A key handled by a case in a type rule's switch never
// reaches this table for that type, because the switch is tried first. One enumeration may serve
// several keys and makers; PentaxQuality also serves K(31, 0x0008).
constexpr TCodeRule CodeRules[] = {
    {K(1, 0x0202), tShort, OlympusMacro},
    {K(1, 0x0302), tShort, OffOn},
    {K(1, 0x1004), tShort, OlympusFlash},
    {K(1, 0x100B), tShort, OlympusFocus},
    {K(1, 0x1029), tShort, OlympusContrast},
    {K(2, 0x0201), tShort, EpsonQuality},
    {K(2, 0x0202), tShort, OlympusMacro},
    {K(3, 0x0202), tShort, SanyoShooting},
    {K(3, 0x020E), tShort, SanyoSequence},
    {K(3, 0x020F), tShort, OffOn},
    {K(3, 0x0210), tShort, OffOn},
    {K(3, 0x0213), tShort, OffOn},
    {K(3, 0x0214), tShort, SanyoSelfTimer},
    {K(3, 0x0216), tShort, OffOn},
    {K(3, 0x0218), tShort, OffOn},
    {K(3, 0x021A), tShort, SanyoFocus},
    {K(3, 0x0225), tShort, SanyoFlash},
    {K(5, 0x0003), tShort, CoolpixQuality},
    {K(5, 0x0004), tShort, CoolpixColour},
    {K(5, 0x0005), tShort, CoolpixTone},
    {K(5, 0x0007), tShort, CoolpixWhiteBalance},
    {K(5, 0x000B), tShort, CoolpixConverter},
    {K(6, 0x0089), tShort, NikonDrive},
    {K(6, 0x0089), tByte, NikonDrive},
    {K(7, 0x0001), tShort, CasioRecording},
    {K(7, 0x0002), tShort, CasioQuality},
    {K(7, 0x0003), tShort, CasioFocus},
    {K(7, 0x0004), tShort, CasioFlash},
    {K(7, 0x0007), tShort, CasioWhiteBalance},
    {K(7, 0x000B), tShort, CasioSharpness},
    {K(7, 0x000C), tShort, CasioLevel},
    {K(7, 0x000D), tShort, CasioLevel},
    {K(7, 0x0016), tShort, CasioEnhancement},
    {K(7, 0x0017), tShort, CasioFilter},
    {K(7, 0x0018), tShort, CasioAfPoint},
    {K(8, 0x00B4), tShort, CanonDevelop},
    {K(12, 0x1001), tShort, FujiSharpness},
    {K(12, 0x1002), tShort, FujiWhiteBalance},
    {K(12, 0x1003), tShort, FujiColour},
    {K(12, 0x1004), tShort, FujiTone},
    {K(12, 0x1010), tShort, FujiFlash},
    {K(12, 0x1020), tShort, OffOn},
    {K(12, 0x1021), tShort, FujiFocus},
    {K(12, 0x1022), tShort, OffOn},
    {K(12, 0x1030), tShort, OffOn},
    {K(12, 0x1031), tShort, FujiPicture},
    {K(12, 0x1100), tShort, FujiContinuous},
    {K(12, 0x1210), tShort, FujiFinePixColour},
    {K(12, 0x1300), tShort, FujiBlurWarning},
    {K(12, 0x1301), tShort, FujiStatus},
    {K(12, 0x1302), tShort, FujiStatus},
    {K(18, 0x0101), tLong, MinoltaColour},
    {K(18, 0x0102), tLong, MinoltaImageQuality},
    {K(18, 0x0103), tLong, MinoltaImageSize},
    {K(18, 0x0201), tShort, MinoltaQuality},
    {K(18, 0x0202), tShort, OffOn},
    {K(18, 0x021D), tShort, OffOn},
    {K(19, 0x0001), tShort, PentaxShooting},
    {K(19, 0x0002), tShort, PentaxQuality},
    {K(19, 0x0003), tShort, PentaxFocus},
    {K(19, 0x0004), tShort, PentaxFlash},
    {K(19, 0x0007), tShort, PentaxWhiteBalance},
    {K(19, 0x000A), tLong, PentaxDigitalZoom},
    {K(19, 0x000B), tShort, PentaxSharpness},
    {K(19, 0x000C), tShort, PentaxLevel},
    {K(19, 0x000D), tShort, PentaxLevel},
    {K(19, 0x0017), tShort, PentaxColour},
    {K(25, 0x0001), tShort, PanasonicQuality},
    {K(25, 0x0003), tShort, PanasonicWhiteBalance},
    {K(25, 0x001A), tShort, PanasonicStabiliser},
    {K(25, 0x001C), tShort, PanasonicMacro},
    {K(25, 0x001F), tShort, PanasonicShooting},
    {K(25, 0x0028), tShort, PanasonicEffect},
    {K(31, 0x0008), tShort, PentaxQuality},
    {K(31, 0x0009), tShort, Casio2ImageSize},
    {K(31, 0x000C), tShort, Casio2Flash},
    {K(31, 0x000D), tShort, Casio2Focus},
    {K(31, 0x000E), tShort, Casio2FocusArea},
    {K(31, 0x0014), tShort, Casio2Iso},
    {K(31, 0x0016), tShort, Casio2ExposureComp},
    {K(31, 0x0017), tShort, Casio2Metering},
    {K(31, 0x0018), tShort, Casio2Bracket},
    {K(31, 0x0019), tShort, Casio2WhiteBalance},
    {K(31, 0x001F), tShort, Casio2Level},
    {K(31, 0x0020), tShort, Casio2Level},
    {K(31, 0x0021), tShort, Casio2Level},
    {K(31, 0x0022), tShort, OffOn},
    {K(31, 0x0034), tByte, Casio2Drive},
    {K(31, 0x0037), tShort, Casio2ColourSpace},
    {K(31, 0x0048), tShort, OffOn},
    {K(31, 0x0049), tShort, OffOn},
    {K(31, 0x004F), tShort, Casio2Finish},
    {K(31, 0x2012), tShort, Casio2WhiteBalance2},
    {K(31, 0x3000), tShort, Casio2Recording},
    {K(31, 0x3001), tShort, Casio2SubRecording},
    {K(31, 0x3002), tShort, CasioQuality},
    {K(31, 0x3003), tShort, CasioFocus},
    {K(31, 0x3015), tShort, Casio2ColourMode},
    {K(31, 0x3016), tShort, Casio2Enhancement},
    {K(31, 0x3017), tShort, Casio2Enhancement},
};

// Returns a pointer into the static table, or nullptr when no row has both the key and the type.
const TCodeRule* codeRule(std::int32_t key, std::uint16_t type)
{
    for (const TCodeRule& r : CodeRules)
        if (r.Key == key && r.Type == type)
            return &r;
    return nullptr;
}

QString intText(std::int64_t value) { return QString::number(value); }

// ---- rules by type ----

TMakerRule shortRule(TExifFile& f, const TMakerEntry& e, const QString& modelText, QString& text)
{
    // Per-key cases come first; after them comes the SHORT enumeration table, and only then None.
    // Each case reads its first word through MakerFirstWord, so a single SHORT comes from the
    // entry field without touching the file.
    switch (e.Key) {
    case K(1, 0x100F): {
        const std::uint16_t v = MakerFirstWord(f, e);
        // The model text compared is the one the walk took from an earlier ASCII or data-version
        // entry. An entry that comes before that one sees the text as it stood then.
        text = codeText(modelText == QLatin1String("D4809 ") ? std::span<const TCode>(OlympusSharpnessD4809)
                                                            : std::span<const TCode>(OlympusSharpness),
                        v);
        return TMakerRule::Text;
    }
    // The first word is the mode and the second is a colour-temperature code. The second is read
    // only when there are at least two words and is 0 otherwise. For example, 2 and 5 give 4500K,
    // while 2 and 9 give "Unknown (2,9)".
    case K(1, 0x1015): {
        const std::uint16_t w = MakerFirstWord(f, e);
        const std::uint16_t t = e.Count >= 2 ? ReadWord(f, e.Intel) : 0;
        const QString unknown = QStringLiteral("Unknown (%1,%2)").arg(w).arg(t);
        if (w == 1)
            text = QStringLiteral("オート");
        else if (w == 2) {
            const auto it = std::find_if(std::begin(OlympusWhiteBalance2), std::end(OlympusWhiteBalance2),
                                         [&](const TCode& c) { return c.Value == t; });
            text = it != std::end(OlympusWhiteBalance2) ? StaticText(it->Text) : unknown;
        } else if (w == 3)
            text = QStringLiteral("ワンタッチ");
        else
            text = unknown;
        return TMakerRule::Text;
    }
    // Only the high byte counts and the low byte is ignored. For example, 0x0201 has high byte 2
    // and shows スーパーファイン. A high byte above 2 shows the whole value as unknown.
    case K(3, 0x0201): {
        const std::uint16_t v = MakerFirstWord(f, e);
        text = (v >> 8) <= 2 ? StaticText(SanyoQuality[v >> 8].Text) : UnknownValueText(v);
        return TMakerRule::Text;
    }
    // The first word is a flag and the second is the ISO value. A second word of 0 shows "---", a
    // flag of 0 shows the bare number, and a flag of 1 adds the boost mark. For example, 1 and 400
    // give "400 (増感あり)".
    case K(6, 0x0002): {
        // A single value has no word behind it inside the entry: it counts as 0.
        const std::uint16_t a = MakerFirstWord(f, e);
        const std::uint16_t b = e.InField ? 0 : ReadWord(f, e.Intel);
        if (b == 0)
            text = QStringLiteral("---");
        else if (a == 0)
            text = intText(b);
        else if (a == 1)
            text = intText(b) + QStringLiteral(" (増感あり)");
        else
            text = intText(b) + intText(a);
        return TMakerRule::Text;
    }
    case K(7, 0x0005):
    case K(7, 0x0019): {
        const std::uint16_t v = MakerFirstWord(f, e);
        // NoItem stops ReadMakerNote from adding an item for this entry, even though it has a
        // name.
        if (v == 12)
            return TMakerRule::NoItem;
        text = codeText(CasioFlashIntensity, v);
        return TMakerRule::Text;
    }
    case K(7, 0x0014): {
        const std::uint16_t v = MakerFirstWord(f, e);
        // Only these codes have texts of their own; any other value shows as its plain number.
        if (v == 64 || v == 80)
            text = QStringLiteral("標準");
        else if (v == 125)
            text = QStringLiteral("+1.0");
        else if (v == 244)
            text = QStringLiteral("+3.0");
        else if (v == 250)
            text = QStringLiteral("+2.0");
        else
            text = intText(v);
        return TMakerRule::Text;
    }
    // K(8, 0x000F) first reaches this case through the walk's custom-functions rule, which shows
    // these words and then hands the array to its decoder.
    case K(8, 0x000F):
    case K(8, 0x0090):
    case K(8, 0x00C0):
    case K(8, 0x00C1): {
        // All values as four hexadecimal digits joined by blanks.
        QByteArray values;
        // A one-word entry is in the field, so its two bytes come from Raw. For example, the Intel
        // bytes 02 01 show as "0102".
        if (e.InField)
            values = QByteArray(reinterpret_cast<const char*>(e.Raw), 2);
        else
            values = f.ReadBytes(static_cast<std::int64_t>(e.Count) * 2);
        std::string out;
        // Each word takes four digits and a blank.
        out.reserve(static_cast<std::size_t>(e.Count) * 5);
        // Only whole words are shown; an odd last byte is left out.
        for (qsizetype i = 0; i + 1 < values.size(); i += 2) {
            if (i > 0)
                out += ' ';
            AppendHex(out, Get16(reinterpret_cast<const unsigned char*>(values.constData()) + i, e.Intel), 4);
        }
        text = QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
        return TMakerRule::Text;
    }
    case K(8, 0x0012):
    case K(8, 0x0013):
    case K(8, 0x00A8):
    case K(8, 0x00A9):
    case K(8, 0x00AA):
    // Only the position is shown, counted from Base; the value itself is not read.
    case K(8, 0x4003): text = QStringLiteral("Offset:") + intText(e.Relative); return TMakerRule::Text;
    // For example, 5200 shows as "5200K".
    case K(8, 0x00AE): text = intText(MakerFirstWord(f, e)) + QLatin1Char('K'); return TMakerRule::Text;
    // Stored in tenths, so 28 shows as "F2.8".
    case K(31, 0x0013): text = DelphiFormat(u"F%2.1f", {MakerFirstWord(f, e) / 10.0}); return TMakerRule::Text;
    // Centred on 50 in tenths. For example, 57 gives "+0.70" and 43 gives "-0.70", where the minus
    // comes from the format.
    case K(31, 0x0040): {
        const int v = MakerFirstWord(f, e);
        if (v == 50)
            text = QStringLiteral("±0");
        else
            text = (v > 50 ? QStringLiteral("+") : QString()) + DelphiFormat(u"%2.2f", {(v - 50) / 10.0});
        return TMakerRule::Text;
    }
    // Centred on 100. For example, 95 shows as "Blue 5" and 108 as "Amber 8".
    case K(31, 0x0051): {
        const int v = MakerFirstWord(f, e);
        if (v == 100)
            text = QStringLiteral("±0");
        else if (v < 100)
            text = QStringLiteral("Blue ") + intText(100 - v);
        else
            text = QStringLiteral("Amber ") + intText(v - 100);
        return TMakerRule::Text;
    }
    case K(31, 0x2034): {
        const std::uint16_t v = MakerFirstWord(f, e);
        text = v == 0 ? QStringLiteral("オフ") : intText(v);
        return TMakerRule::Text;
    }
    case K(31, 0x3007): {
        const std::uint16_t v = MakerFirstWord(f, e);
        // For example, 3 shows as "(3)", and 0 shows as off.
        text = v == 0 ? QStringLiteral("オフ") : QLatin1Char('(') + intText(v) + QLatin1Char(')');
        return TMakerRule::Text;
    }
    case K(31, 0x3014): {
        const std::uint16_t v = MakerFirstWord(f, e);
        text = v == 0 ? QStringLiteral("-") : intText(v);
        return TMakerRule::Text;
    }
    default: break;
    }
    // This table is searched only with type SHORT. None tells the caller to format the words as a
    // plain list.
    if (const TCodeRule* r = codeRule(e.Key, tShort)) {
        text = codeText(r->Codes, MakerFirstWord(f, e));
        return TMakerRule::Text;
    }
    return TMakerRule::None;
}

// Byte values as upper-case hexadecimal without leading zeros, joined by dots; an Intel note lists
// them from the last byte to the first.
QString lensBytesText(TExifFile& f, const TMakerEntry& e)
{
    // Reads Count bytes from the current position. For example, 0A 1F 03 show as "3.1F.A" in an
    // Intel note and "A.1F.3" otherwise.
    const QByteArray bytes = f.ReadBytes(e.Count);
    QStringList parts;
    parts.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const qsizetype k = e.Intel ? bytes.size() - 1 - i : i;
        parts.append(QString::number(static_cast<unsigned char>(bytes[k]), 16).toUpper());
    }
    return parts.join(QLatin1Char('.'));
}

TMakerRule byteRule(TExifFile& f, const TMakerEntry& e, QString& text)
{
    switch (e.Key) {
    // The first byte is the program and an optional second byte is the scene. A known scene is
    // appended directly: 2 and 5 give "プログラム(人物)". An unknown scene follows a comma, so 2 and 12
    // give "プログラム,12".
    case K(31, 0x0033): {
        text = codeText(Casio2Program, ReadByte(f));
        if (e.Count >= 2) {
            const std::uint8_t scene = ReadByte(f);
            const auto it = std::find_if(std::begin(Casio2Scene), std::end(Casio2Scene),
                                         [&](const TCode& c) { return c.Value == scene; });
            text += it != std::end(Casio2Scene) ? StaticText(it->Text) : QLatin1Char(',') + intText(scene);
        }
        return TMakerRule::Text;
    }
    case K(31, 0x003E): text = lensBytesText(f, e); return TMakerRule::Text;
    case K(31, 0x003F):
        text = QStringLiteral("Unknown (") + lensBytesText(f, e) + QLatin1Char(')');
        return TMakerRule::Text;
    default: break;
    }
    // Byte entries look only for rows of type BYTE. An unmatched byte entry returns None without
    // reading.
    if (const TCodeRule* r = codeRule(e.Key, tByte)) {
        text = codeText(r->Codes, ReadByte(f));
        return TMakerRule::Text;
    }
    return TMakerRule::None;
}

TMakerRule longRule(TExifFile& f, const TMakerEntry& e, QString& text)
{
    switch (e.Key) {
    case K(1, 0x0F00):
    case K(2, 0x0F00):
    // The first LONG as eight zero-padded hexadecimal digits.
    case K(5, 0x0F00): text = DelphiFormat(u"%.8x", {MakerFirstLong(f, e)}); return TMakerRule::Text;
    case K(7, 0x0006): text = intText(MakerFirstLong(f, e)) + QStringLiteral("(mm)"); return TMakerRule::Text;
    // The high 16 bits are the whole part and the low 16 bits a fraction of 65536. The value
    // 65536, exactly x1.0, shows as off.
    case K(7, 0x000A): {
        const auto v = static_cast<std::uint32_t>(MakerFirstLong(f, e));
        if (v == 65536) {
            text = QStringLiteral("オフ");
            return TMakerRule::Text;
        }
        // The fraction is in hundredths: shown with both digits (x1.05), and a fraction that rounds up
        // to a whole carries over (x2.00, not x1.100).
        const std::int64_t hundredths =
            static_cast<std::int64_t>(v >> 16) * 100 + RoundHalfEven((v & 0xFFFFu) / 13107.0 * 20);
        text = QLatin1Char('x') + intText(hundredths / 100) + QLatin1Char('.') +
               DelphiFormat(u"%.2d", {hundredths % 100});
        return TMakerRule::Text;
    }
    case K(8, 0x000C): {
        const auto v = static_cast<std::uint32_t>(MakerFirstLong(f, e));
        // The high half as four hexadecimal digits and the low half as five zero-padded decimals.
        // For example, 0x00120039 shows as "0012-00057".
        text = DelphiFormat(u"%.4x-%.05d", {v >> 16, v & 0xFFFFu});
        return TMakerRule::Text;
    }
    // Counted in 1/100000 s. For example, 1000 gives "1/100秒", 100000 gives "1/1秒" and 200000
    // gives "2.00秒". Zero is handled first, so it is never a divisor.
    case K(31, 0x0012): {
        const std::int32_t v = MakerFirstLong(f, e);
        if (v == 0)
            text = QStringLiteral("--");
        else if (v <= 100000)
            text = QStringLiteral("1/") + intText(RoundHalfEven(100000.0 / v)) + QStringLiteral("秒");
        else
            text = DelphiFormat(u"%2.2f", {v / 100000.0}) + QStringLiteral("秒");
        return TMakerRule::Text;
    }
    case K(31, 0x001D):
        // Stored in hundredths of a millimetre, so 630 shows as 6.3 followed by "(mm)".
        text = FloatToStr(MakerFirstLong(f, e) / 100.0) + QStringLiteral("(mm)");
        return TMakerRule::Text;
    case K(31, 0x2022): {
        const std::int32_t v = MakerFirstLong(f, e);
        // Two fixed values mark infinity and no distance; any other value is shown as millimetres.
        if (v == 0x20000000)
            text = QStringLiteral("∞(mm)");
        else if (v == 0x10000000)
            text = QStringLiteral("--(mm)");
        else
            text = intText(v) + QStringLiteral("(mm)");
        return TMakerRule::Text;
    }
    default: break;
    }
    // The codes are compared with the first LONG taken as signed.
    if (const TCodeRule* r = codeRule(e.Key, tLong)) {
        text = codeText(r->Codes, MakerFirstLong(f, e));
        return TMakerRule::Text;
    }
    return TMakerRule::None;
}

// Only the keys listed here read their pair. Any other RATIONAL returns None without moving the
// file, and the caller formats it by type.
TMakerRule rationalRule(TExifFile& f, const TMakerEntry& e, QString& text)
{
    switch (e.Key) {
    case K(1, 0x0204):
    case K(2, 0x0204):
    case K(5, 0x000A):
    case K(18, 0x0204):
    case K(1, 0x1034):
    case K(3, 0x0204):
    case K(6, 0x0085): break;
    default: return TMakerRule::None;
    }
    std::int32_t n, d;
    ReadRational(f, e.Intel, n, d);
    switch (e.Key) {
    // For example, 8/1 shows as "1/8 倍". A zero denominator makes MakerRatio raise.
    case K(1, 0x1034): text = QStringLiteral("1/") + FloatToStr(MakerRatio(n, d)) + QStringLiteral(" 倍"); break;
    case K(3, 0x0204):
        // A zero numerator or denominator shows as off before any division, so this key never
        // raises for a zero.
        text = n != 0 && d != 0 ? DelphiFormat(u"%f", {MakerRatio(n, d)}) + QStringLiteral(" 倍") : QStringLiteral("オフ");
        break;
    case K(6, 0x0085):
        // The pair is shown as it is and never divided, so a zero denominator does not raise here.
        text = n == 0 ? QStringLiteral("オフ") : intText(n) + QLatin1Char('/') + intText(d) + QStringLiteral("(m)");
        break;
    default:
        // A zero numerator shows as 1.00 before the ratio is formed. A nonzero numerator over zero
        // raises EMakerValue, which ends the walk.
        text = n == 0 ? QStringLiteral("1.00 倍") : DelphiFormat(u"%f", {MakerRatio(n, d)}) + QStringLiteral(" 倍");
        break;
    }
    return TMakerRule::Text;
}

TMakerRule undefinedRule(TExifFile& f, const TMakerEntry& e, QString& text)
{
    switch (e.Key) {
    // Two signed bytes: the AF area mode and the point. Points 0 to 4 index the names below. For
    // example, 0 and 3 give "シングルエリアAF (左)", while a point of -1 adds ",-1".
    case K(6, 0x0088): {
        const auto area = static_cast<std::int8_t>(ReadByte(f));
        const auto point = static_cast<std::int8_t>(ReadByte(f));
        text = area == 0 ? QStringLiteral("シングルエリアAF") : area == 1 ? QStringLiteral("ダイナミックAF") : intText(area);
        static constexpr std::u16string_view points[] = {u" (中央)", u" (上)", u" (下)", u" (左)", u" (右)"};
        text += point >= 0 && point <= 4 ? StaticText(points[point]) : QLatin1Char(',') + intText(point);
        return TMakerRule::Text;
    }
    case K(6, 0x0100):
        // Only the position relative to Base is shown; nothing is read.
        text = QStringLiteral("Offset:") + intText(e.Relative) + QStringLiteral(" JPEG形式");
        return TMakerRule::Text;
    default: return TMakerRule::None;
    }
}

TMakerRule sshortRule(TExifFile& f, const TMakerEntry& e, QString& text)
{
    switch (e.Key) {
    case K(6, 0x000B):
    case K(6, 0x0094): {
        const auto v = static_cast<std::int16_t>(ReadWord(f, e.Intel));
        // The sign is always shown. For example, 3 gives "+3", -2 gives "-2" and 0 gives "±0".
        text = v == 0 ? QStringLiteral("±0") : v > 0 ? QLatin1Char('+') + intText(v) : intText(v);
        return TMakerRule::Text;
    }
    case K(6, 0x0092): {
        const auto v = static_cast<std::int16_t>(ReadWord(f, e.Intel));
        // Only 3 is marked as standard.
        text = v == 3 ? intText(v) + QStringLiteral(" (標準)") : intText(v);
        return TMakerRule::Text;
    }
    default: return TMakerRule::None;
    }
}

// A zero denominator makes the ratio 0 and shows "EV±0" instead of raising. For example, -1/3
// shows as "EV-0.3".
TMakerRule srationalRule(TExifFile& f, const TMakerEntry& e, QString& text)
{
    if (e.Key != K(1, 0x1023))
        return TMakerRule::None;
    std::int32_t n, d;
    ReadRational(f, e.Intel, n, d);
    const double ratio = d != 0 ? static_cast<double>(n) / d : 0;
    text = ratio == 0 ? QStringLiteral("EV±0") : DelphiFormat(u"EV%2.1f", {ratio});
    return TMakerRule::Text;
}
} // namespace

// A binary search over the sorted name table. A key with no row gives a null QString, which
// ReadMakerNote tests with isNull before using UnknownTagName.
QString MakerTagName(std::int32_t key)
{
    const auto it = std::lower_bound(std::begin(TagNames), std::end(TagNames), key,
                                     [](const TTagName& n, std::int32_t k) { return n.Key < k; });
    if (it != std::end(TagNames) && it->Key == key)
        return StaticText(it->Name);
    return QString();
}

// An in-field value comes from Raw and leaves the file where it is. Otherwise the word is read at
// the current position and the file moves past it, which is what lets a rule then read the next
// word.
std::uint16_t MakerFirstWord(TExifFile& f, const TMakerEntry& e)
{
    return e.InField ? Get16(e.Raw, e.Intel) : ReadWord(f, e.Intel);
}

std::int32_t MakerFirstLong(TExifFile& f, const TMakerEntry& e)
{
    // Same as MakerFirstWord, for a LONG taken as signed.
    return e.InField ? static_cast<std::int32_t>(Get32(e.Raw, e.Intel)) : ReadLong(f, e.Intel);
}

// Raises instead of returning infinity or NaN. The walk treats the raise as a value that cannot be
// formed.
double MakerRatio(double numerator, double denominator)
{
    if (denominator == 0)
        throw EMakerValue("zero denominator");
    return numerator / denominator;
}

// Types with no rule set, such as ASCII, SBYTE and SLONG, give None. That hands them back to the
// caller's formatting by type.
TMakerRule MakerKeyValueText(TExifFile& f, const TMakerEntry& e, const QString& modelText, QString& text)
{
    switch (e.Type) {
    case tByte: return byteRule(f, e, text);
    case tShort: return shortRule(f, e, modelText, text);
    case tLong: return longRule(f, e, text);
    case tRational: return rationalRule(f, e, text);
    case tUndefined: return undefinedRule(f, e, text);
    case tSShort: return sshortRule(f, e, text);
    case tSRational: return srationalRule(f, e, text);
    default: return TMakerRule::None;
    }
}

// Only two Nikon keys are changed; every other text comes back as it was.
QString MakerAsciiText(std::int32_t key, const QString& text)
{
    if (key == K(6, 0x00A9)) {
        static constexpr std::pair<std::u16string_view, std::u16string_view> finishes[] = {
            {u"NORMAL", u"標準"},         {u"CUSTOM", u"カスタマイズ"},           {u"SHARP", u"シャープに"},
            {u"SOFT", u"ソフトに"},       {u"DIRECTPRINT", u"ダイレクトプリント"}, {u"PORTRAIT", u"人物きれい"},
            {u"VIVID", u"鮮やかに"},      {u"LANDSCAPE", u"風景きれい"},           {u"", u"-"},
        };
        // Needs an exact, case-sensitive match of the whole text. Text that is unmatched or padded
        // is returned unchanged.
        for (const auto& [from, to] : finishes)
            if (QStringView(text) == QStringView(from.data(), static_cast<qsizetype>(from.size())))
                return StaticText(to);
        return text;
    }
    if (key == K(6, 0x00AB) && text.isEmpty())
        return QStringLiteral("オフ");
    return text;
}
