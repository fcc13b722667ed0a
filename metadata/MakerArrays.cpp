/*
 * Expands maker-note entries that hold arrays or fixed-offset blocks into display items, each
 * appended to the result through AddItem. Each decoder seeks to the entry's position, reads raw
 * elements through the TExifFile helpers, and runs them through a table of rows held in a
 * function-local static, so each table is built once, on first use. A row's rule decides how its
 * raw value becomes text. choiceText maps listed values, drops values listed with a null text, and
 * sends everything else to UnknownValueText. Element counts from the file are cut down to what the
 * file still holds, except for the Canon arrays, which are read as one block. The Canon camera
 * settings leave MinFocal and MaxFocal in the result, and lensRangeText divides them in place.
 */
#include "metadata/MakerArrays.h"

#include "metadata/NumText.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {
// Only these keys get per-element rows. DecodeCanonSettings gives any other key just its
// hexadecimal dump, and the Olympus and Minolta decoders return without items for other keys.
constexpr std::int32_t KeyCanonSettings = 0x80001;
constexpr std::int32_t KeyCanonShotInfo = 0x80004;
constexpr std::int32_t KeyCanonProcessing = 0x800A0;
constexpr std::int32_t KeyOlympusSpecialMode = 0x10200;
constexpr std::int32_t KeyMinoltaSettings = 0x120001;
constexpr std::int32_t KeyMinoltaSettings2 = 0x120003;

// One listed value of a setting. A null text means the value gives no item at all.
struct TChoice {
    std::int64_t Value;
    const char16_t* Text;
};
using TChoices = std::vector<TChoice>;

// The text of a listed value, nullopt for a value listed as giving no item, UnknownValueText otherwise.
std::optional<QString> choiceText(const TChoices& choices, std::int64_t value)
{
    // The first entry with a matching value wins, so for a duplicated value only its first text is
    // ever shown.
    for (const TChoice& c : choices)
        if (c.Value == value) {
            if (c.Text == nullptr)
                return std::nullopt;
            return QString::fromUtf16(c.Text);
        }
    return UnknownValueText(value);
}

// The count is passed alongside the items so that AddItem can keep the two in step.
void add(TMakerResult& result, std::int32_t key, const QString& name, const QString& value)
{
    AddItem(result.Items, result.Count, key, name, value);
}

// Elements of ElementSize bytes that the file still holds behind its position, at most Count. Counts
// come from the file and are never trusted further than that.
std::int64_t elementsLeft(const TExifFile& f, std::int64_t count, int elementSize)
{
    // A zero or negative count reads nothing, and a negative Remaining() counts as 0. For example,
    // count 10 with 7 bytes left and 2-byte elements gives min(10, 3) = 3, and the odd trailing
    // byte is not counted.
    if (count <= 0)
        return 0;
    return std::min(count, std::max<std::int64_t>(f.Remaining(), 0) / elementSize);
}

// Only positive values get an explicit plus, because QString::number already writes the minus. For
// example, 3 gives "+3", -2 gives "-2" and 0 gives "0".
QString signedText(std::int64_t value) { return value > 0 ? u'+' + QString::number(value) : QString::number(value); }

// ---- Canon arrays ----

enum class TCanonRule {
    Choices,
    // Decoded by signedLevelText as a signed 16-bit level, with 0 as the neutral value.
    SignedLevel,
    Decimal,
    // This rule and MinFocal only store the word in the result and produce no item, which is why
    // those rows have a null name.
    MaxFocal,
    MinFocal,
    // Divides the stored focal lengths by this word. It relies on the rows at indices 23 and 24
    // having run earlier in the same pass.
    LensRange,
    RememberWord, // the processing index 8 that the colour temperature depends on
    // Produces an item only when the remembered processing word is 9.
    Temperature,
};

// Index is the word index in the array, and it is also added to the array's prefix to form the
// item key. Choices is used only by the Choices rule.
struct TCanonRow {
    int Index;
    const char16_t* Name;
    TCanonRule Rule;
    TChoices Choices;
};

// Rows in index order: the lens range uses the focal lengths of the indices before it.
const std::vector<TCanonRow>& cameraSettingsRows()
{
    // The decoder stops at the first row whose index lies beyond the array, so the rows must stay
    // in ascending index order. An out-of-order row would end the pass early or be skipped.
    static const std::vector<TCanonRow> rows = {
        {1, u"マクロモード", TCanonRule::Choices, {{0, nullptr}, {1, u"オン"}, {2, u"オフ"}}},
        {2, u"セルフタイマ", TCanonRule::Choices, {{0, u"オフ"}, {20, u"2秒"}, {100, u"10秒"}}},
        {3,
         u"圧縮率",
         TCanonRule::Choices,
         {{1, u"エコノミー"}, {2, u"ノーマル"}, {3, u"ファイン"}, {4, u"RAW"}, {5, u"スーパーファイン"}}},
        {4,
         u"フラッシュモード",
         TCanonRule::Choices,
         {{0, u"禁止"},
          {1, u"自動"},
          {2, u"強制"},
          {3, u"赤目緩和"},
          {4, u"スローシンクロ"},
          {5, u"赤目緩和オート"},
          {6, u"赤目緩和オン"},
          {16, u"外部フラッシュ使用"}}},
        {5,
         u"ドライブモード",
         TCanonRule::Choices,
         {{0, u"１コマ撮影"},
          {1, u"連続撮影"},
          {2, u"セルフタイマー撮影"},
          {4, u"低速連続撮影"},
          {5, u"高速連続撮影"}}},
        {7,
         u"フォーカスモード",
         TCanonRule::Choices,
         {{0, u"ワンショット"},
          {1, u"AIサーボ"},
          {2, u"AIフォーカス"},
          {3, u"マニュアルフォーカス"},
          {6, u"マニュアルフォーカス"},
          {4, u"シングルフォーカス"},
          {5, u"連続フォーカス"}}},
        {10,
         u"画像サイズ",
         TCanonRule::Choices,
         {{0, u"LARGE"}, {1, u"MEDIUM"}, {2, u"SMALL"}, {5, u"MEDIUM1"}, {6, u"MEDIUM2"}, {0xFFFF, nullptr}}},
        {11,
         u"イメージセレクトモード ",
         TCanonRule::Choices,
         {{0, u"フルオート"},
          {1, u"マニュアル"},
          {2, u"風景"},
          {3, u"高速シャッター"},
          {4, u"スローシャッター"},
          {5, u"夜景"},
          {6, u"白黒"},
          {7, u"セピア"},
          {8, u"ポートレート"},
          {9, u"スポーツ"},
          {10, u"マクロ/クローズアップ"},
          {11, u"パンフォーカス"}}},
        {12,
         u"デジタルズーム",
         TCanonRule::Choices,
         {{0, u"オフ"}, {1, u"2倍"}, {2, u"4倍"}, {3, u"オン"}, {0xFFFF, nullptr}}},
        {13, u"コントラスト", TCanonRule::SignedLevel, {}},
        {14, u"彩度", TCanonRule::SignedLevel, {}},
        {15, u"シャープネス", TCanonRule::SignedLevel, {}},
        {16,
         u"CCD感度",
         TCanonRule::Choices,
         {{0, nullptr},
          {0x7FFF, nullptr},
          {1, u"ISO200"},
          {18, u"ISO200"},
          {2, u"ISO400"},
          {19, u"ISO400"},
          {15, u"AUTO"},
          {16, u"ISO50"},
          {17, u"ISO100"}}},
        {17,
         u"測光方式",
         TCanonRule::Choices,
         {{0, u"中央重点測光"},
          {1, u"スポット測光"},
          {2, u"平均測光"},
          {3, u"評価測光"},
          {4, u"中央部部分測光"},
          {5, u"中央部重点平均測光 "}}},
        {18,
         u"フォーカスタイプ",
         TCanonRule::Choices,
         {{0, u"マニュアル"}, {1, u"オート"}, {2, nullptr}, {3, u"マクロ"}, {7, u"遠景"}, {8, u"固定"}}},
        {19,
         u"AFポイント選択",
         TCanonRule::Choices,
         {{0, nullptr},
          {0x3000, u"オフ"},
          {0x3001, u"自動選択"},
          {0x3002, u"右"},
          {0x3003, u"中央"},
          {0x3004, u"左"}}},
        {20,
         u"露出制御モード",
         TCanonRule::Choices,
         {{0, u"イメージセレクト"},
          {1, u"プログラムAE"},
          {2, u"シャッター速度優先AE"},
          {3, u"絞り優先AE"},
          {4, u"マニュアル設定"},
          {5, u"自動深度優先(A-DEP)"},
          {6, u"DEP"},
          {9, u"バルブ撮影"}}},
        {23, nullptr, TCanonRule::MaxFocal, {}},
        {24, nullptr, TCanonRule::MinFocal, {}},
        {25, u"レンズ焦点距離", TCanonRule::LensRange, {}},
        {28, u"フラッシュ状態", TCanonRule::Choices, {{0, u"オフ"}, {255, u"オフ"}, {1, u"発光"}, {0xFFFF, nullptr}}},
        {33, u"長秒時設定", TCanonRule::Choices, {{0, u"オフ"}, {1, nullptr}, {4, u"オン"}, {0xFFFF, nullptr}}},
        {40,
         u"色効果",
         TCanonRule::Choices,
         {{0, u"オフ"},
          {1, u"くっきりカラー"},
          {2, u"すっきりカラー"},
          {3, u"ソフト"},
          {4, u"セピア"},
          {5, u"白黒"},
          {6, u"カスタム"},
          {0xFFFF, nullptr}}},
        {42, u"カラートーン", TCanonRule::SignedLevel, {}},
    };
    return rows;
}

const std::vector<TCanonRow>& shotInfoRows()
{
    static const std::vector<TCanonRow> rows = {
        {7,
         u"ホワイトバランス設定",
         TCanonRule::Choices,
         {{0, u"オート"},
          {1, u"太陽光"},
          {2, u"曇り"},
          {3, u"白熱灯"},
          {4, u"蛍光灯"},
          {5, u"フラッシュ"},
          {6, u"カスタム"},
          {7, u"白黒"},
          {8, u"日陰"},
          {9, u"色温度直接設定"},
          {10, u"PC Set1"},
          {11, u"PC Set2"},
          {12, u"PC Set3"},
          {14, u"蛍光灯 H"},
          {15, u"カスタム1"},
          {16, u"カスタム2"},
          {0xFFFF, nullptr}}},
        {9, u"連続撮影時の連番", TCanonRule::Decimal, {}},
        {14,
         u"合焦AFフレーム(AiAF)",
         TCanonRule::Choices,
         {{0, nullptr},
          {0x3001, u"右"},
          {0x3002, u"中央"},
          {0x3003, u"中央 右"},
          {0x3004, u"左"},
          {0x3005, u"左 右"},
          {0x3006, u"左 中央"},
          {0x3007, u"左 中央 右"}}},
        {15,
         u"フラッシュ発光強度補正",
         TCanonRule::Choices,
         {{0, u"0 EV "},
          {12, u"0.33 EV"},
          {16, u"0.50 EV"},
          {20, u"0.67 EV"},
          {32, u"1 EV"},
          {44, u"1.33 EV"},
          {48, u"1.50 EV"},
          {52, u"1.67 EV"},
          {64, u"2 EV"},
          {0xFFC0, u"-2 EV"},
          {0xFFCC, u"-1.67 EV"},
          {0xFFD0, u"-1.50 EV"},
          {0xFFD4, u"-1.33 EV"},
          {0xFFE0, u"-1 EV"},
          {0xFFEC, u"-0.67 EV"},
          {0xFFF0, u"-0.50 EV"},
          {0xFFF4, u"-0.33 EV"}}},
    };
    return rows;
}

const std::vector<TCanonRow>& processingRows()
{
    // Index 8 must come before index 9: the temperature row reads the word that the RememberWord
    // row stored, and that word starts at 0 on each call.
    static const std::vector<TCanonRow> rows = {
        {2,
         u"シャープネスの強さ",
         TCanonRule::Choices,
         {{0, u"0"}, {1, u"1"}, {2, u"2"}, {3, u"3"}, {4, u"4"}, {5, u"5"}}},
        {3,
         u"シャープネスの対象",
         TCanonRule::Choices,
         {{1, u"粗い"}, {2, u"やや粗い"}, {3, u"標準"}, {4, u"やや細かい"}, {5, u"細かい"}}},
        {8, nullptr, TCanonRule::RememberWord, {}},
        {9, u"指定色温度", TCanonRule::Temperature, {}},
        {10,
         u"カラーマトリックス",
         TCanonRule::Choices,
         {{1, u"マトリックス1(sRGB)"},
          {2, u"マトリックス2(sRGB)"},
          {3, u"マトリックス3(sRGB)"},
          {4, u"マトリックス4(AdobeRGB)"},
          {5, u"マトリックス5(sRGB)"}}},
    };
    return rows;
}

// 0 is the neutral level and 0x7FFF means the camera does not record the setting.
std::optional<QString> signedLevelText(std::uint16_t word)
{
    // The cast to a 16-bit signed value turns large words into negative levels. For example,
    // 0xFFFE gives "-2" and 1 gives "+1".
    if (word == 0)
        return QString::fromUtf16(u"標準");
    if (word == 0x7FFF)
        return std::nullopt;
    return signedText(static_cast<std::int16_t>(word));
}

QString lensRangeText(TMakerResult& result, std::uint16_t units)
{
    // A zero unit count leaves the stored lengths undivided, which avoids dividing by zero, and
    // shows them raw with the unit noted.
    if (units == 0)
        return FloatToStr(result.MinFocal) + u'-' + FloatToStr(result.MaxFocal) + QStringLiteral(" Unit:0(mm)");
    // The division is done in place, so the result keeps the divided lengths after the call. For
    // example, MinFocal 7000 and MaxFocal 21000 with 1000 units become 7 and 21.
    result.MinFocal /= units;
    result.MaxFocal /= units;
    QString text = FloatToStr(result.MinFocal);
    // The comparison is made after dividing. A fixed lens, with equal lengths, shows a single
    // value without a range.
    if (result.MinFocal != result.MaxFocal)
        text += u'-' + FloatToStr(result.MaxFocal);
    return text + QStringLiteral("(mm)");
}

// ---- Canon custom functions (EOS D30 and D60) ----

struct TCustomFunction {
    // Settings maps a function's stored setting value to its text.
    const char16_t* Name;
    TChoices Settings;
};

// An entry's position is its function number minus one. The D30/D60 path indexes this list for
// functions 1 to 15, so it must keep those 15 entries in that order.
const std::vector<TCustomFunction>& customFunctions()
{
    static const std::vector<TCustomFunction> functions = {
        {u"Fn1.ノイズリダクション", {{0, u"オフ"}, {1, u"オン"}}},
        {u"Fn2.シャッター/AEロックボタン",
         {{0, u"AF/AE ロック"}, {1, u"AE ロック/AF"}, {2, u"AF/AF ロック"}, {3, u"AE+リリース/AE+AF"}}},
        {u"Fn3.ミラーアップ撮影 ", {{0, u"不可能"}, {1, u"可能"}}},
        {u"Fn4.シャッター・絞り露出設定ステップ", {{0, u"1/2EV"}, {1, u"1/3EV"}}},
        {u"Fn5.AF補助光の投光", {{0, u"オン(自動)"}, {1, u"強制オフ"}}},
        {u"Fn6.Avモードでのシャッター速度", {{0, u"オート"}, {1, u"1/200秒固定"}}},
        {u"Fn7.AEB撮影順序他", {{0, u"0,-,+,有効"}, {1, u"0,-,+,無効"}, {2, u"-,0,+,有効"}, {3, u"-,0,+,無効"}}},
        {u"Fn8.シンクロタイミング", {{0, u"前幕シンクロ"}, {1, u"後幕シンクロ"}}},
        {u"Fn9.レンズ・AFストップボタンの機能変更", {{0, u"AFストップ"}, {1, u"AF操作"}, {2, u"AEロックとタイマー開始"}}},
        {u"Fn10.自動フラッシュ充電量制限", {{0, u"オン"}, {1, u"オフ"}}},
        {u"Fn11.メニューボタン復帰位置", {{0, u"トップメニュー"}, {1, u"前メニュー(揮発性)"}, {2, u"前メニュー"}}},
        {u"Fn12.撮影時のSETボタン機能",
         {{0, u"なし"}, {1, u"ファイル保存品質変更"}, {2, u"ISO設定変更"}, {3, u"パラメータ選択"}}},
        {u"Fn13.センサークリーニング", {{0, u"オフ"}, {1, u"オン"}}},
        {u"Fn14.スーパーインポーズの表示", {{0, u"オン"}, {1, u"オフ"}}},
        {u"Fn15.CFカード未装着時のレリーズ", {{0, u"可能"}, {1, u"不可能"}}},
    };
    return functions;
}

// ---- Minolta camera settings ----

enum class TMinoltaRule {
    Choices,
    BracketChoices, // only after a bracketing drive mode
    // Decoded by minoltaWhiteBalanceText, which splits the value into a light source and a fine
    // adjustment.
    WhiteBalance,
    // Decoded by offsetLevelText, with 5 as the neutral level.
    OffsetLevel,
    OldChoicesElseOffset, // the old layout lists its levels, the new one counts them from 5
    LayoutChoices,        // Choices for the old layout, NewChoices for the new
};

// Index is the element number, and it also forms the item key 0x930000 + Index. NewChoices is read
// only by the LayoutChoices rule.
struct TMinoltaRow {
    int Index;
    const char16_t* Name;
    TMinoltaRule Rule;
    TChoices Choices;
    TChoices NewChoices;
};

const std::vector<TMinoltaRow>& minoltaRows()
{
    // Seven levels with 3 as the neutral one. Saturation and contrast share these levels, but only
    // in the old layout.
    static const TChoices oldLevels = {{0, u"-3"}, {1, u"-2"},  {2, u"-1"}, {3, u"標準"},
                                       {4, u"+1"}, {5, u"+2"}, {6, u"+3"}};
    // Ascending index order is required, because DecodeMinoltaSettings walks these rows with one
    // iterator that only moves forward. A row placed out of order would never be matched.
    static const std::vector<TMinoltaRow> rows = {
        {1,
         u"露出モード",
         TMinoltaRule::Choices,
         {{0, u"P (プログラムモード)"},
          {1, u"A (絞り優先モード)"},
          {2, u"S (シャッター速度優先モード)"},
          {3, u"M (マニュアルモード)"}},
         {}},
        {2,
         u"フラッシュモード",
         TMinoltaRule::Choices,
         {{0, u"通常発光"},
          {1, u"赤目軽減"},
          {2, u"後幕シンクロ"},
          {3, u"ワイヤレス"},
          {4, u"発光禁止"},
          {5, u"強制発光"},
          {6, u"自動発光"},
          {7, u"赤目自動発光"},
          {8, u"赤目強制発光"}},
         {}},
        {3, u"ホワイトバランス", TMinoltaRule::WhiteBalance, {}, {}},
        {4,
         u"画像サイズ",
         TMinoltaRule::Choices,
         {{0, u"2568x1928 (FULL)"},
          {1, u"1600x1200 (UXGA)"},
          {2, u"1280x960 (SXGA)"},
          {3, u"640x480 (VGA)"},
          {4, u"1024x768"}},
         {}},
        {5,
         u"画質モード",
         TMinoltaRule::Choices,
         {{0, u"CCDRAW"},
          {1, u"スーパーファイン"},
          {2, u"ファイン"},
          {3, u"スタンダード"},
          {4, u"エコノミー"},
          {5, u"エクストラファイン"},
          {99, u"動画"}},
         {}},
        {6,
         u"ドライブモード",
         TMinoltaRule::Choices,
         {{0, u"単写"},
          {1, u"連写"},
          {2, u"セルフタイマー"},
          {3, u"単写ブラケット"},
          {4, u"連写ブラケット"},
          {5, u"インターバル"}},
         {}},
        {7,
         u"測光モード",
         TMinoltaRule::Choices,
         {{0, u"多分割測光"},
          {1, u"中央重点的平均測光"},
          {2, u"スポット測光"},
          {3, u"ハイライト測光"},
          {4, u"シャドー測光"}},
         {}},
        {11, u"マクロモード", TMinoltaRule::Choices, {{0, u"オフ"}, {1, u"オン"}}, {}},
        {12, u"デジタルズーム", TMinoltaRule::Choices, {{0, u"オフ"}, {1, u"オン"}}, {}},
        {13,
         u"露出補正(EV)",
         TMinoltaRule::Choices,
         {{0, u"-2"},
          {1, u"-1 2/3"},
          {2, u"-1 1/3"},
          {3, u"-1"},
          {4, u"-2/3"},
          {5, u"-1/3"},
          {6, u"±0"},
          {7, u"+1/3"},
          {8, u"+2/3"},
          {9, u"+1"},
          {10, u"+1 1/3"},
          {11, u"+1 2/3"},
          {12, u"+2"}},
         {}},
        {14,
         u"ブラケット段階",
         TMinoltaRule::BracketChoices,
         {{0, u"タイプA (0.3EV)"}, {1, u"タイプB (0.7EV)"}, {2, u"タイプC (1.0EV)"}},
         {}},
        {15, u"ブラケット枚数", TMinoltaRule::BracketChoices, {{0, u"3"}, {1, u"5"}, {2, u"7"}}, {}},
        {31, u"彩度補正", TMinoltaRule::OldChoicesElseOffset, oldLevels, {}},
        {32, u"コントラスト補正", TMinoltaRule::OldChoicesElseOffset, oldLevels, {}},
        {33, u"シャープネス", TMinoltaRule::Choices, {{0, u"ハード"}, {1, u"標準"}, {2, u"ソフト"}}, {}},
        {34,
         u"シーンセレクタ",
         TMinoltaRule::Choices,
         {{0, u"Pモード"},
          {1, u"ポートレート"},
          {2, u"テキスト"},
          {3, u"夜景"},
          {4, u"夕景"},
          {5, u"スポーツ"},
          {6, u"風景"}},
         {}},
        {35,
         u"フラッシュ調光補正",
         TMinoltaRule::Choices,
         {{0, u"-2.0"},
          {1, u"-1.7"},
          {2, u"-1.3"},
          {3, u"-1.0"},
          {4, u"-0.7"},
          {5, u"-0.3"},
          {6, u"±0"},
          {7, u"+0.3"},
          {8, u"+0.7"},
          {9, u"+1.0"},
          {10, u"+1.3"},
          {11, u"+1.7"},
          {12, u"+2.0"}},
         {}},
        {40,
         u"カラーモード",
         TMinoltaRule::LayoutChoices,
         {{0, u"36bit"}, {1, u"24bit"}},
         {{0, u"Natural sRGB"}, {1, u"B&W"}, {2, u"Vivid sRGB"}, {3, u"Solarization"}, {4, u"AdobeRGB"}}},
        {41, u"フィルター効果", TMinoltaRule::OffsetLevel, {}, {}},
        {48, u"フォーカスモード", TMinoltaRule::Choices, {{0, u"AF"}, {1, u"MF"}}, {}},
        {49, u"フォーカスエリア", TMinoltaRule::Choices, {{0, u"ワイド"}, {1, u"ローカル"}}, {}},
        {52, u"手ぶれ補正", TMinoltaRule::Choices, {{0, u"オフ"}, {1, u"オン"}}, {}},
    };
    return rows;
}

// Levels stored with 5 as the neutral one.
QString offsetLevelText(std::uint32_t c)
{
    if (c == 5)
        return QString::fromUtf16(u"±0");
    // The value is widened to a signed type before subtracting, so values below 5 go negative
    // instead of wrapping. For example, 3 gives "-2" and 8 gives "+3".
    return signedText(static_cast<std::int64_t>(c) - 5);
}

QString minoltaWhiteBalanceText(std::uint32_t c)
{
    // h is bits 16-23 (the fine adjustment) and t is the top byte (the light source).
    const std::uint32_t h = (c >> 16) & 0xFF;
    const std::uint32_t t = c >> 24;
    // With no adjustment byte, the whole value is compared with the presets, so only values 0 to 7
    // can match. A value such as 0x01000000 has h equal to 0, matches no preset, and is shown as
    // unknown with the full value in hexadecimal.
    if (h == 0) {
        static const TChoices presets = {{0, u"オート"},     {1, u"太陽"},     {2, u"曇天"},       {3, u"白熱灯"},
                                         {4, u"フラッシュ"}, {5, u"カスタム"}, {6, u"アジャスト"}, {7, u"蛍光灯"}};
        for (const TChoice& p : presets)
            if (p.Value == c)
                return QString::fromUtf16(p.Text);
        return DelphiFormat(u"Unknown (h%.8x)", {c});
    }
    // The top byte names the light source and bits 16-23 hold its fine adjustment around 128.
    static const TChoices sources = {{0, u"オート"}, {1, u"太陽"}, {2, u"曇天"},   {3, u"白熱灯"},
                                     {5, u"蛍光灯"}, {6, u"日陰"}, {7, u"カスタム"}};
    // The unknown text built from t stays unless the value is below 0x08000000, which means t is
    // at most 7, and t is also listed. Source 4 is not listed and keeps the unknown text.
    QString text = DelphiFormat(u"Unknown (h%.8x)", {t});
    if (c < 0x08000000)
        for (const TChoice& s : sources)
            if (s.Value == t)
                text = QString::fromUtf16(s.Text);
    // 128 is the neutral adjustment. For example, c = 0x01830000 gives t = 1 and h = 131, so the
    // text of source 1 is followed by "+3".
    if (h != 128)
        text += signedText(static_cast<std::int64_t>(h) - 128);
    return text;
}

// ---- SX552 and SX553 blocks ----

struct TBlockRow {
    // Distance is the byte offset of this setting from the block's position.
    int Distance;
    const char16_t* Name;
    const TChoices* Levels; // the level prefix of each listed byte
    bool BareFallback;      // an unlisted byte shows as "(byte)" rather than UnknownValueText
};

// Both SX block decoders share these levels. Like every level text here, each one ends with an
// open parenthesis that decodeBlock closes after the raw byte.
const TChoices& whiteBalanceLevels()
{
    static const TChoices levels = {
        {10, u"青色+7 ("}, {11, u"青色+6 ("}, {12, u"青色+5 ("}, {13, u"青色+4 ("}, {14, u"青色+3 ("},
        {16, u"青色+2 ("}, {17, u"青色+1 ("}, {18, u"±0 ("},     {20, u"赤色+1 ("}, {22, u"赤色+2 ("},
        {24, u"赤色+3 ("}, {26, u"赤色+4 ("}, {29, u"赤色+5 ("}, {31, u"赤色+6 ("}, {33, u"赤色+7 ("},
    };
    return levels;
}

void decodeBlock(TExifFile& f, std::int64_t position, TMakerResult& result, const std::vector<TBlockRow>& rows)
{
    // Each row seeks to an absolute offset, so the order of the table sets only the order of the
    // items, not the order of the reads. Every item gets the key -1.
    for (const TBlockRow& row : rows) {
        f.Seek(position + row.Distance);
        const std::uint8_t byte = ReadByte(f);
        QString value;
        const auto level = std::find_if(row.Levels->begin(), row.Levels->end(),
                                        [byte](const TChoice& c) { return c.Value == byte; });
        // For example, a white balance byte of 18 gives "±0 (18)". An unlisted 19 gives "(19)"
        // when BareFallback is set, and UnknownValueText(19) otherwise.
        if (level != row.Levels->end())
            value = QString::fromUtf16(level->Text) + QString::number(byte) + u')';
        else if (row.BareFallback)
            value = u'(' + QString::number(byte) + u')';
        else
            value = UnknownValueText(byte);
        add(result, -1, QString::fromUtf16(row.Name), value);
    }
}
} // namespace

void DecodeCanonSettings(TExifFile& f, bool intel, std::int64_t /*base*/, TMakerResult& result, int count,
                         std::int32_t key, std::int64_t position)
{
    f.Seek(position);
    // The array is read whole, as one block: a count the file cannot hold raises before anything is
    // allocated or appended.
    const std::int64_t n = std::max(count, 0);
    const QByteArray block = f.ReadBytes(2 * n);
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.constData());
    // Decodes word i in the note's byte order. It is only called with i below n, which is inside
    // the block that was read.
    auto word = [&](std::int64_t i) { return Get16(bytes + 2 * i, intel); };

    // Each word as four lower-case hexadecimal digits and a blank.
    static constexpr char16_t digits[] = u"0123456789abcdef";
    // The string is sized at exactly five characters per word and filled through a raw pointer, so
    // the loop must write exactly five per word. For example, the word 0x1A2B gives "1a2b ".
    QString dump(static_cast<qsizetype>(5 * n), Qt::Uninitialized);
    QChar* out = dump.data();
    for (std::int64_t i = 0; i < n; ++i) {
        const std::uint16_t w = word(i);
        for (int shift = 12; shift >= 0; shift -= 4)
            *out++ = QChar(digits[(w >> shift) & 0xF]);
        *out++ = QChar(u' ');
    }
    // The dump item is added for every key, including keys with no row table. Its label carries
    // the key minus 0x80000 as four hexadecimal digits, for example 4 for the shot information
    // key.
    add(result, key, QStringLiteral("Unknown (") + HexText(static_cast<std::uint32_t>(key - 0x80000), 4) + QLatin1Char(')'), dump);

    const std::vector<TCanonRow>* rows = nullptr;
    std::int32_t prefix = 0;
    // The prefix plus a row's index forms that item's key. An unrecognised key stops after the
    // dump.
    if (key == KeyCanonSettings) {
        rows = &cameraSettingsRows();
        prefix = 0x910000;
    } else if (key == KeyCanonShotInfo) {
        rows = &shotInfoRows();
        prefix = 0x900000;
    } else if (key == KeyCanonProcessing) {
        rows = &processingRows();
        prefix = 0x920000;
    } else
        return;

    // Holds the processing word at index 8 for the temperature row. Because it starts at 0, no
    // temperature is shown unless index 8 was read as 9.
    std::uint16_t remembered = 0;
    for (const TCanonRow& row : *rows) {
        // Because the rows are ascending, the first row beyond the array ends the loop. For
        // example, a count of 20 stops before index 23, so neither the focal lengths nor the lens
        // range are decoded.
        if (row.Index >= n)
            break;
        const std::uint16_t v = word(row.Index);
        std::optional<QString> value;
        switch (row.Rule) {
        case TCanonRule::Choices:
            value = choiceText(row.Choices, v);
            break;
        case TCanonRule::SignedLevel:
            value = signedLevelText(v);
            break;
        case TCanonRule::Decimal:
            value = QString::number(v);
            break;
        case TCanonRule::MaxFocal:
            result.MaxFocal = v;
            break;
        case TCanonRule::MinFocal:
            result.MinFocal = v;
            break;
        case TCanonRule::LensRange:
            value = lensRangeText(result, v);
            break;
        case TCanonRule::RememberWord:
            remembered = v;
            break;
        case TCanonRule::Temperature:
            if (remembered == 9)
                value = QString::number(v) + u'K';
            break;
        }
        // value stays empty in several cases: a value listed with a null text, a level of 0x7FFF,
        // a focal or remember row, or a temperature without mode 9. None of these adds an item.
        if (value)
            add(result, prefix + row.Index, QString::fromUtf16(row.Name), *value);
    }
}

void DecodeCanonCustomFunctions(TExifFile& f, bool intel, std::int64_t /*base*/, const QString& modelText,
                                TMakerResult& result, int count, std::int32_t /*key*/, std::int64_t position)
{
    // The array starts with its length word.
    f.Seek(position + 2);
    // The model text has its blanks removed, so a model string containing EOSD60 or EOSD30 selects
    // the named D30/D60 table.
    const bool eosD30 = modelText.contains(QStringLiteral("EOSD60")) || modelText.contains(QStringLiteral("EOSD30"));
    // This header item is added for every model. Its value is empty unless the D30/D60 format was
    // recognised.
    add(result, 0x90F000, QString::fromUtf16(u"▽カスタムファンクション"),
        eosD30 ? QStringLiteral("EOS D30/60 Format") : QString());

    // The count includes the length word, so the last element may lie behind the array: read only
    // what the file holds.
    const std::int64_t n = elementsLeft(f, count, 2);
    // previous starts at 0, and equal numbers pass the check, so a repeated function number does
    // not end the loop.
    int previous = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        unsigned char pair[2];
        f.Read(pair, 2);
        // Each element is a 16-bit word whose high byte is the function number and whose low byte
        // is the setting. The byte order decides which of the two stored bytes is the high one.
        const int function = intel ? pair[1] : pair[0];
        const int setting = intel ? pair[0] : pair[1];
        // The functions are stored in ascending order; a smaller number is past their end.
        if (function < previous)
            break;
        previous = function;
        QString name;
        QString value;
        if (eosD30) {
            // Numbers outside 1 to 15 have no table entry and are skipped. They still update
            // previous, so a smaller number after them ends the loop.
            if (function < 1 || function > 15)
                continue;
            const TCustomFunction& fn = customFunctions()[static_cast<size_t>(function - 1)];
            name = QString::fromUtf16(fn.Name);
            // An unlisted setting gets UnknownValueText. value_or matters only for a setting
            // listed with a null text.
            value = choiceText(fn.Settings, setting).value_or(QString());
        } else {
            name = QStringLiteral("Fn.") + QString::number(function);
            value = QString::number(setting);
        }
        // The header takes 0x90F000, so function 1 gets 0x90F002 and a function 0 on the generic
        // path gets 0x90F001.
        add(result, 0x90F000 + function + 1, name, value);
    }
}

void DecodeSpecialMode(TExifFile& f, bool intel, std::int64_t /*base*/, TMakerResult& result, int count,
                       std::int32_t key, std::int64_t position)
{
    f.Seek(position);
    // At most three LONGs are read, and never more than the file holds. values starts zero-filled,
    // so any element that was not read stays 0.
    const std::int64_t n = elementsLeft(f, std::min(count, 3), 4);
    std::int32_t values[3] = {};
    for (std::int64_t i = 0; i < n; ++i)
        values[i] = ReadLong(f, intel);
    // The Epson key still reads its values, which moves the file position, but it adds no items.
    if (key != KeyOlympusSpecialMode || n == 0)
        return;

    static const TChoices modes = {{0, u"通常撮影"}, {2, u"連写モード"}, {3, u"パノラマモード"}};
    static const TChoices directions = {{1, u"左から右"}, {2, u"右から左"}, {3, u"下から上"}, {4, u"上から下"}};
    const std::int32_t mode = values[0];
    // Dereferencing is valid because these tables list no null texts, so choiceText always returns
    // a text, known or unknown.
    add(result, 0, QString::fromUtf16(u"撮影モード"), *choiceText(modes, mode));
    // Only panorama mode 3 adds the number and the direction, and each one only when the file held
    // it.
    if (mode != 3)
        return;
    if (n > 1)
        add(result, 1, QString::fromUtf16(u"パノラマ番号"), QString::number(values[1]));
    if (n > 2)
        add(result, 2, QString::fromUtf16(u"パノラマ方向"), *choiceText(directions, values[2]));
}

void DecodeMinoltaSettings(TExifFile& f, bool /*intel*/, std::int64_t position, TMakerResult& result, int byteCount,
                           std::int32_t key)
{
    // The seek happens even for a key that is then rejected, so the file is left at the entry's
    // position either way.
    f.Seek(position);
    if (key != KeyMinoltaSettings && key != KeyMinoltaSettings2)
        return;
    // A block shorter than 229 bytes is read as the old layout. This choice affects only the
    // OldChoicesElseOffset and LayoutChoices rows.
    const bool oldLayout = byteCount < 229;
    // For example, a byteCount of 230 names 57 elements. If only 100 bytes remain in the file, 25
    // are read.
    const std::int64_t n = elementsLeft(f, byteCount / 4, 4);
    const std::vector<TMinoltaRow>& rows = minoltaRows();
    auto row = rows.begin();
    bool bracketed = false;
    for (std::int64_t i = 0; i < n; ++i) {
        // The elements are always big-endian, whatever the note's byte order.
        const std::uint32_t c = ReadBigEndian(f, 4);
        // Rows are in index order; the elements behind the last one carry nothing.
        while (row != rows.end() && row->Index < i)
            ++row;
        if (row == rows.end())
            break;
        if (row->Index != i)
            continue;
        std::optional<QString> value;
        switch (row->Rule) {
        case TMinoltaRule::Choices:
            value = choiceText(row->Choices, c);
            break;
        case TMinoltaRule::BracketChoices:
            // bracketed is set only after element 6, the drive mode, has been processed. The
            // bracket rows at 14 and 15 come later, so they see it. When the drive mode was not
            // bracketing, they add nothing.
            if (bracketed)
                value = choiceText(row->Choices, c);
            break;
        case TMinoltaRule::WhiteBalance:
            value = minoltaWhiteBalanceText(c);
            break;
        case TMinoltaRule::OffsetLevel:
            value = offsetLevelText(c);
            break;
        case TMinoltaRule::OldChoicesElseOffset:
            value = oldLayout ? choiceText(row->Choices, c) : offsetLevelText(c);
            break;
        case TMinoltaRule::LayoutChoices:
            value = choiceText(oldLayout ? row->Choices : row->NewChoices, c);
            break;
        }
        // Drive modes 3 and 4 are the bracketing ones.
        if (i == 6 && (c == 3 || c == 4))
            bracketed = true;
        // The key is 0x930000 plus the element index. For example, the white balance at element 3
        // gets 0x930003.
        if (value)
            add(result, 0x930000 + static_cast<std::int32_t>(i), QString::fromUtf16(row->Name), *value);
    }
}

void DecodeSX552Block(TExifFile& f, bool /*intel*/, std::int64_t position, TMakerResult& result, int /*typeSize*/)
{
    static const TChoices contrast = {{50, u"-5 ("}, {55, u"-4 ("}, {58, u"-3 ("}, {62, u"-2 ("},
                                      {66, u"-1 ("}, {70, u"±0 ("}, {74, u"+1 ("}, {78, u"+2 ("},
                                      {82, u"+3 ("}, {85, u"+4 ("}, {90, u"+5 ("}};
    static const TChoices sharpness = {{3, u"-5 ("},  {4, u"-4 ("},  {6, u"-3 ("},  {7, u"-2 ("},  {8, u"-1 ("},
                                       {10, u"+1 ("}, {11, u"+2 ("}, {12, u"+3 ("}, {13, u"±0 ("}, {15, u"+5 ("}};
    // Contrast falls back to the bare "(byte)" form. The other rows fall back to UnknownValueText.
    static const std::vector<TBlockRow> rows = {
        {161, u"コントラスト", &contrast, true},
        {157, u"シャープネス", &sharpness, false},
        {174, u"ホワイトバランス補正", &whiteBalanceLevels(), false},
    };
    decodeBlock(f, position, result, rows);
}

void DecodeSX553Block(TExifFile& f, bool /*intel*/, std::int64_t position, TMakerResult& result, int /*typeSize*/)
{
    static const TChoices contrast = {{58, u"-5 ("}, {61, u"-4 ("}, {64, u"-3 ("}, {67, u"-2 ("},
                                      {70, u"-1 ("}, {73, u"±0 ("}, {77, u"+1 ("}, {81, u"+2 ("},
                                      {85, u"+3 ("}, {88, u"+4 ("}, {93, u"+5 ("}};
    // Both 114 and 115 are listed as the neutral level.
    static const TChoices saturation = {{91, u"-5 ("},  {95, u"-4 ("},  {100, u"-3 ("}, {104, u"-2 ("},
                                        {109, u"-1 ("}, {114, u"±0 ("}, {115, u"±0 ("}, {118, u"+1 ("},
                                        {123, u"+2 ("}, {127, u"+3 ("}, {132, u"+4 ("}, {136, u"+5 ("}};
    static const TChoices sharpness = {{9, u"-5 ("},  {11, u"-4 ("}, {13, u"-3 ("}, {14, u"-2 ("},
                                       {16, u"-1 ("}, {18, u"±0 ("}, {21, u"+1 ("}, {23, u"+2 ("},
                                       {25, u"+3 ("}, {27, u"+4 ("}, {29, u"+5 ("}};
    static const std::vector<TBlockRow> rows = {
        {161, u"コントラスト", &contrast, false},
        {170, u"彩度", &saturation, false},
        {157, u"シャープネス", &sharpness, false},
        {174, u"ホワイトバランス補正", &whiteBalanceLevels(), false},
    };
    decodeBlock(f, position, result, rows);
}

void DecodeToshibaNote(const QString& noteText, TMakerResult& result)
{
    // Earlier items are discarded first, so the result ends up empty when the note has the other
    // layout.
    result.Count = 0;
    result.Items.clear();
    // A note that starts with the maker's name ("TOSHIBA") has another layout.
    if (noteText.startsWith(QStringLiteral("544F5348494241")))
        return;
    // Pairs are compared as text, so stray characters or a short text only fall to the unknown values.
    const QString size = noteText.mid(0, 2);
    const QString quality = noteText.mid(2, 2);
    const QString multi = noteText.mid(4, 2);

    // Each setting is one pair of hexadecimal digits, read in turn from the start of the text:
    // size, quality and the multi-shot flag. An unmatched pair is shown inside the unknown text,
    // and the three items get keys 0, 1 and 2.
    QString value = QStringLiteral("Unknown (") + size + u')';
    if (size == QStringLiteral("00"))
        value = QStringLiteral("HALF");
    else if (size == QStringLiteral("01"))
        value = QStringLiteral("FULL");
    add(result, 0, QString::fromUtf16(u"サイズ"), value);

    value = QStringLiteral("Unknown(") + quality + u')';
    if (quality == QStringLiteral("00"))
        value = QString::fromUtf16(u"[★] BASIC (1/8)");
    else if (quality == QStringLiteral("01"))
        value = QString::fromUtf16(u"[★★] NORMAL (1/4)");
    else if (quality == QStringLiteral("02"))
        value = QString::fromUtf16(u"[★★★] FINE (1/2)");
    add(result, 1, QString::fromUtf16(u"クオリティ"), value);

    value = QStringLiteral("Unknown (") + multi + u')';
    if (multi == QStringLiteral("00"))
        value = QString::fromUtf16(u"オフ");
    else if (multi == QStringLiteral("01"))
        value = QString::fromUtf16(u"オン");
    add(result, 2, QString::fromUtf16(u"１６マルチ撮影"), value);
}
