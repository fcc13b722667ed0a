/*
 * Turns one IFD entry's tag and values into display text. IfdTagName finds a tag's name by binary
 * search in a sorted table. IfdValueText picks a formatter by the entry's TIFF type, and that
 * formatter picks by tag between a code-table lookup, a special layout or a generic list of
 * values. Every formatter takes its values in order through one TValues, which reads them either
 * from the entry's 4-byte value field or from the file at its current position. Lists are capped
 * by a character room, texts by BoundedTextLength and MarkCut, and the lens-info rational also
 * stores its focal range into TTempData.
 */
#include "metadata/IfdTagText.h"

#include "metadata/JConvert.h"
#include "metadata/NumText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// One row of TagNames. Rows must stay in ascending Tag order, because IfdTagName searches them
// with lower_bound.
struct TTagName {
    std::uint16_t Tag;
    std::u16string_view Name;
};

// Sorted by tag. 50741 depends on the type and is handled apart.
constexpr TTagName TagNames[] = {
    {254, u"NewSubFileType"},
    {255, u"SubfileType"},
    {256, u"画像の幅"},
    {257, u"画像の高さ"},
    {258, u"画素のビットの深さ"},
    {259, u"圧縮の種類"},
    {262, u"画素構成"},
    {263, u"Threshholding"},
    {264, u"CellWidth"},
    {265, u"CellLength"},
    {266, u"FillOrder"},
    {269, u"DocumentName"},
    {270, u"タイトル"},
    {271, u"メーカー名"},
    {272, u"機種"},
    {273, u"StripOffset"},
    {274, u"画像方向"},
    {277, u"コンポーネント数"},
    {278, u"RowsPerStrip"},
    {279, u"StripByteCounts"},
    {280, u"MinSampleValue"},
    {281, u"MaxSampleValue"},
    {282, u"幅の解像度"},
    {283, u"高さの解像度"},
    {284, u"画像データの並び"},
    {285, u"PageName"},
    {286, u"XPosition"},
    {287, u"YPosition"},
    {288, u"FreeOffsets"},
    {289, u"FreeByteCounts"},
    {290, u"GrayResponseUnit"},
    {291, u"GrayResponseCurve"},
    {292, u"T4Options"},
    {293, u"T6Options"},
    {296, u"解像度単位"},
    {297, u"PageNumber"},
    {301, u"再生階調カーブ特性"},
    {305, u"ソフトウェア"},
    {306, u"変更日時"},
    {315, u"アーティスト"},
    {316, u"HostComputer"},
    {317, u"Predictor"},
    {318, u"ホワイトポイント"},
    {319, u"原色の色度座標値"},
    {320, u"ColorMap"},
    {322, u"TileWidth"},
    {323, u"TileLength"},
    {324, u"TileOffsets"},
    {325, u"TileByteCounts"},
    {326, u"BadFaxLines"},
    {327, u"CleanFaxData"},
    {328, u"ConsecutiveBadFaxLines"},
    {330, u"SubIFDs"},
    {332, u"InkSet"},
    {333, u"InkNames"},
    {334, u"NumberOfInks"},
    {336, u"DotRange"},
    {338, u"ExtraSamples"},
    {340, u"SMinSampleValue"},
    {341, u"SMaxSampleValue"},
    {342, u"TransferRange"},
    {347, u"JPEGTables"},
    {512, u"JPEGProc"},
    {513, u"JPEGInterchangeFormat"},
    {514, u"JPEGInterchangeFormatLength"},
    {515, u"JPEGRestartInterval"},
    {517, u"JPEGLosslessPredictors"},
    {518, u"JPEGPointTransforms"},
    {519, u"JPEGQTables"},
    {520, u"JPEGDCTables"},
    {521, u"JPEGACTables"},
    {529, u"色変換マトリクス係数"},
    {530, u"YCbCrSubSampling"},
    {531, u"YCbCrPositioning"},
    {532, u"ReferenceBlackWhite"},
    {700, u"XML Metadata"},
    {32932, u"Annotation Data"},
    {33421, u"CFARepeatPatternDim"},
    {33422, u"CFAPattern"},
    {33423, u"BatteryLevel"},
    {33424, u"KodakCameraInfoIFD"},
    {33432, u"著作権"},
    {33434, u"露出時間"},
    {33437, u"レンズF値"},
    {33723, u"IPTC/NAA"},
    {34377, u"AdobeResource"},
    {34665, u"Exif情報オフセット"},
    {34675, u"ICCProfile"},
    {34850, u"露出制御モード"},
    {34852, u"スペクトル感度"},
    {34853, u"GPS情報オフセット"},
    {34855, u"ISO感度"},
    {34856, u"OECF"},
    {34857, u"Interlace"},
    {34858, u"TimeZoneOffset"},
    {34859, u"SelfTimerMode"},
    {36867, u"オリジナル撮影日時"},
    {36868, u"デジタル化日時"},
    {37121, u"各コンポーネントの意味"},
    {37122, u"画像圧縮率"},
    {37377, u"シャッタースピード"},
    {37378, u"レンズ絞り値"},
    {37379, u"対象物の明るさ"},
    {37380, u"露光補正量"},
    {37381, u"開放F値"},
    {37382, u"被写体距離"},
    {37383, u"自動露出測光モード"},
    {37384, u"光源"},
    {37385, u"フラッシュ"},
    {37386, u"レンズの焦点距離"},
    {37387, u"FlashEnergy"},
    {37388, u"SpatialFrequencyResponse"},
    {37389, u"Noise"},
    {37390, u"FocalPlaneXResolution"},
    {37391, u"FocalPlaneYResolution"},
    {37392, u"FocalPlaneResolutionUnit"},
    {37393, u"ImageNumber"},
    {37394, u"SecurityClassification"},
    {37395, u"ImageHistory"},
    {37396, u"SubjectLocation"},
    {37397, u"ExposureIndex"},
    {37398, u"TIFF/EP StandardID"},
    {37399, u"SensingMethod"},
    {37500, u"カメラの内部情報"},
    {37510, u"ユーザーコメント"},
    {37520, u"SubSecTime"},
    {37521, u"SubSecTimeOriginal"},
    {37522, u"SubSecTimeDigitized"},
    {37717, u"Faveon Data"},
    {40001, u"送信先"},
    {40002, u"送信先番号"},
    {40003, u"送信元"},
    {40960, u"FlashPixのバージョン"},
    {40961, u"色空間情報"},
    {40962, u"画像幅"},
    {40963, u"画像高さ"},
    {40964, u"サウンドファイル名"},
    {40965, u"ExifR98拡張情報"},
    {41483, u"フラッシュ強度"},
    {41484, u"SpatialFrequencyResponse"},
    {41486, u"CCD画素密度(X)"},
    {41487, u"CCD画素密度(Y)"},
    {41488, u"画素密度の単位"},
    {41492, u"被写体位置"},
    {41493, u"露出インデックス"},
    {41495, u"イメージセンサー方式"},
    {41729, u"シーンタイプ"},
    {41730, u"CFAPattern"},
    {41985, u"カスタム画像処理"},
    {41986, u"撮影モード"},
    {41987, u"ホワイトバランスモード"},
    {41988, u"デジタルズーム"},
    {41989, u"レンズの焦点距離(35mm)"},
    {41990, u"シーン撮影タイプ"},
    {41991, u"ゲインコントロール"},
    {41992, u"コントラスト"},
    {41993, u"彩度"},
    {41994, u"シャープネス"},
    {41995, u"デバイス設定の説明"},
    {41996, u"被写体の距離範囲"},
    {42016, u"画像識別ID"},
    {50000, u"FilmProductCode"},
    {50001, u"ImageSource"},
    {50002, u"Intended Print Area"},
    {50003, u"CameraOwnerID"},
    {50004, u"CameraSerialNum"},
    {50005, u"GroupCaption"},
    {50007, u"FilmstripIDNumber"},
    {50009, u"ScanFrameSequenceNumber"},
    {50010, u"FilmCategory"},
    {50011, u"FilmGenerationCode"},
    {50013, u"FilmSize"},
    {50019, u"ImageRotationStatus"},
    {50021, u"Metadata VersionNumber"},
    {50022, u"Edit Tag Array"},
    {50023, u"Burst/Time Lapse Sequence"},
    {50030, u"KodakSpecialEffects IFD"},
    {50031, u"KodakBorders IFD"},
    {50341, u"PrintIM IFD"},
    {50706, u"DNGVersion"},
    {50707, u"DNGBackwardVersion"},
    {50708, u"UniqueCameraModel"},
    {50709, u"LocalizedCameraModel"},
    {50710, u"CFAPlaneColor"},
    {50711, u"CFALayout"},
    {50712, u"LinearizationTable"},
    {50713, u"BlackLevelRepeatDim"},
    {50714, u"BlackLevel"},
    {50715, u"BlackLevelDeltaH"},
    {50716, u"BlackLevelDeltaV"},
    {50717, u"WhiteLevel"},
    {50718, u"DefaultScale"},
    {50719, u"DefaultCropOrigin"},
    {50720, u"DefaultCropSize"},
    {50721, u"ColorMatrix1"},
    {50722, u"ColorMatrix2"},
    {50723, u"CameraCalibration1"},
    {50724, u"CameraCalibration2"},
    {50725, u"ReductionMatrix1"},
    {50726, u"ReductionMatrix2"},
    {50727, u"AnalogBalance"},
    {50728, u"AsShotNeutral"},
    {50729, u"AsShotWhiteXY"},
    {50730, u"BaselineExposure"},
    {50731, u"BaselineNoise"},
    {50732, u"BaselineSharpness"},
    {50733, u"BayerGreenSplit"},
    {50734, u"LinearResponseLimit"},
    {50735, u"CameraSerialNumber"},
    {50736, u"レンズ情報(DNG)"},
    {50737, u"ChromaBlurRadius"},
    {50738, u"AntiAliasStrength"},
    {50740, u"DNGPrivateData"},
    {50778, u"CalibrationIlluminant1"},
    {50779, u"CalibrationIlluminant2"},
};

// Compile-time check that the member named by key rises strictly from row to row. This rules out
// both a row out of order and a repeated key, and lower_bound in codeText and IfdTagName relies on
// both. A table of one row passes, since the loop never runs.
template <typename T, std::size_t N, typename Key>
constexpr bool strictlyIncreasing(const T (&table)[N], Key key)
{
    for (std::size_t i = 1; i < N; ++i)
        if (!(table[i - 1].*key < table[i].*key))
            return false;
    return true;
}
// Breaks the build if a tag is inserted out of order or listed twice.
static_assert(strictlyIncreasing(TagNames, &TTagName::Tag));

// One word of a code table.
struct TCode {
    // The raw number stored in the file, compared as unsigned 32-bit even when it was read from a
    // SHORT.
    std::uint32_t Value;
    std::u16string_view Text;
};

// Tag 259
constexpr TCode Compressions[] = {
    {1, u"非圧縮"},
    {2, u"CCITT 1D"},
    {3, u"Group 3 Fax"},
    {4, u"Group 4 Fax"},
    {5, u"LZW"},
    {6, u"OLDJPEG"},
    {7, u"JPEG"},
    {8, u"ADOBE-ZIP"},
    {9, u"JBIG, per T.85"},
    {10, u"JBIG, per T.43"},
    {32766, u"NeXT 2-bit"},
    {32771, u"CCITTRLE_W"},
    {32773, u"PackBits"},
    {32809, u"ThunderScan 4-bit"},
    {32946, u"ZIP"},
    {32947, u"Kodak DCS"},
    {34661, u"ISO JBIG"},
    {34676, u"SGI 32-bit Log Luminance"},
    {34677, u"SGI 24-bit Log Luminance"},
};
static_assert(strictlyIncreasing(Compressions, &TCode::Value));

// Tag 262
constexpr TCode Photometrics[] = {
    {0, u"白黒(WhiteIsZero)"},
    {1, u"白黒(BlackIsZero)"},
    {2, u"RGB"},
    {3, u"RGBPALETTE"},
    {4, u"TRANSPMASK"},
    {5, u"CMYK"},
    {6, u"YCbCr"},
    {8, u"CIELAB"},
    {9, u"ICCLAB"},
    {10, u"ITULAB"},
    {32803, u"CFA"},
    {32844, u"CIE L"},
    {32845, u"CIE Luv"},
};
static_assert(strictlyIncreasing(Photometrics, &TCode::Value));

// Tag 274
constexpr TCode Orientations[] = {
    {1, u"左上"},
    {2, u"右上"},
    {3, u"右下"},
    {4, u"左下"},
    {5, u"左上"},
    {6, u"右上"},
    {7, u"右下"},
    {8, u"左下(縦位置)"},
    {9, u"未定義"},
};
static_assert(strictlyIncreasing(Orientations, &TCode::Value));

// Tag 284
constexpr TCode PlanarConfigs[] = {
    {1, u"点順次フォーマット"},
    {2, u"面順次フォーマット"},
};
static_assert(strictlyIncreasing(PlanarConfigs, &TCode::Value));

// Tags 296 and 41488
constexpr TCode ResolutionUnits[] = {
    {1, u"単位定義なし"},
    {2, u"インチ"},
    {3, u"センチメートル"},
    {4, u"ミリメートル"},
    {5, u"マイクロメートル"},
};
static_assert(strictlyIncreasing(ResolutionUnits, &TCode::Value));

// Tag 531
constexpr TCode YCbCrPositions[] = {
    {1, u"中心"},
    {2, u"一致"},
};
static_assert(strictlyIncreasing(YCbCrPositions, &TCode::Value));

// Tag 34850
constexpr TCode ExposurePrograms[] = {
    {1, u"マニュアル設定"},
    {2, u"プログラムAE"},
    {3, u"絞り優先AE"},
    {4, u"シャッター速度優先AE"},
    {5, u"Creative プログラム"},
    {6, u"Action プログラム"},
    {7, u"ポートレートモード"},
    {8, u"風景モード"},
};
static_assert(strictlyIncreasing(ExposurePrograms, &TCode::Value));

// Tag 37383
constexpr TCode MeteringModes[] = {
    {1, u"平均測光"},
    {2, u"中央重点測光"},
    {3, u"スポット測光"},
    {4, u"マルチスポット測光"},
    {5, u"分割測光"},
    {6, u"部分測光"},
};
static_assert(strictlyIncreasing(MeteringModes, &TCode::Value));

// Tag 37384
constexpr TCode LightSources[] = {
    {0, u"不明"},
    {1, u"昼光"},
    {2, u"蛍光灯"},
    {3, u"白熱電球"},
    {4, u"フラッシュ"},
    {9, u"晴天"},
    {10, u"曇天"},
    {11, u"日陰"},
    {12, u"昼光色蛍光灯"},
    {13, u"昼白色蛍光灯"},
    {14, u"冷白色蛍光灯"},
    {15, u"白色蛍光灯"},
    {17, u"標準光源 A"},
    {18, u"標準光源 B"},
    {19, u"標準光源 C"},
    {20, u"D55"},
    {21, u"D65"},
    {22, u"D75"},
    {23, u"D50"},
    {24, u"ISO studio tungsten"},
    {255, u"その他"},
};
static_assert(strictlyIncreasing(LightSources, &TCode::Value));

// Tag 37385
constexpr TCode FlashModes[] = {
    {0, u"オフ"},
    {1, u"発光"},
    {4, u"オフ・リターン不検出"},
    {5, u"発光・リターン不検出"},
    {7, u"発光・リターン検出"},
    {9, u"発光"},
    {13, u"強制発光・リターン不検出"},
    {15, u"強制発光・リターン検出"},
    {16, u"発光禁止"},
    {24, u"オフ(自動)"},
    {25, u"発光(自動)"},
    {29, u"発光(自動)・リターン不検出"},
    {31, u"発光(自動)・リターン検出"},
    {32, u"オフ"},
    {65, u"発光(赤目軽減)"},
    {69, u"発光(赤目軽減)・リターン不検出"},
    {71, u"発光(赤目軽減)・リターン検出"},
    {73, u"強制発光(赤目軽減)"},
    {77, u"強制発光(赤目軽減)・リターン不検出"},
    {79, u"強制発光(赤目軽減)・リターン検出"},
    {88, u"オフ(自動・赤目軽減)"},
    {89, u"発光(自動・赤目軽減)"},
    {93, u"発光(自動・赤目軽減)・リターン不検出"},
    {95, u"発光(自動・赤目軽減)・リターン検出"},
};
static_assert(strictlyIncreasing(FlashModes, &TCode::Value));

// Tags 37399 and 41495
constexpr TCode SensingMethods[] = {
    {1, u"モノクロームエリアセンサー"},
    {2, u"１チップカラーエリアセンサー"},
    {3, u"２チップカラーエリアセンサー"},
    {4, u"３チップカラーエリアセンサー"},
    {5, u"カラーシーケンシャルエリアセンサー"},
    {6, u"モノクロームリニアセンサー"},
    {7, u"トリリニアセンサー"},
    {8, u"カラーシーケンシャルリニアセンサー"},
};
static_assert(strictlyIncreasing(SensingMethods, &TCode::Value));

// Tag 40961
constexpr TCode ColorSpaces[] = {
    {1, u"sRGB"},
    {65535, u"sRGB以外"},
};
static_assert(strictlyIncreasing(ColorSpaces, &TCode::Value));

// Tag 41985
constexpr TCode CustomRenderings[] = {
    {0, u"通常処理"},
    {1, u"カスタム処理"},
};
static_assert(strictlyIncreasing(CustomRenderings, &TCode::Value));

// Tag 41986
constexpr TCode ExposureModes[] = {
    {0, u"オート"},
    {1, u"マニュアル"},
    {2, u"オートブラケット"},
};
static_assert(strictlyIncreasing(ExposureModes, &TCode::Value));

// Tag 41987
constexpr TCode WhiteBalances[] = {
    {0, u"オート"},
    {1, u"マニュアル"},
};
static_assert(strictlyIncreasing(WhiteBalances, &TCode::Value));

// Tag 41990
constexpr TCode SceneCaptureTypes[] = {
    {0, u"標準"},
    {1, u"風景"},
    {2, u"ポートレート"},
    {3, u"夜景"},
};
static_assert(strictlyIncreasing(SceneCaptureTypes, &TCode::Value));

// Tag 41991
constexpr TCode GainControls[] = {
    {0, u"なし"},
    {1, u"Low gain up"},
    {2, u"High gain up"},
    {3, u"Low gain down"},
    {4, u"High gain down"},
};
static_assert(strictlyIncreasing(GainControls, &TCode::Value));

// Tags 41992 and 41994
constexpr TCode ContrastSharpness[] = {
    {0, u"標準"},
    {1, u"Soft"},
    {2, u"Hard"},
};
static_assert(strictlyIncreasing(ContrastSharpness, &TCode::Value));

// Tag 41993
constexpr TCode Saturations[] = {
    {0, u"標準"},
    {1, u"Low"},
    {2, u"High"},
};
static_assert(strictlyIncreasing(Saturations, &TCode::Value));

// Tag 41996
constexpr TCode SubjectDistanceRanges[] = {
    {0, u"不明"},
    {1, u"マクロ"},
    {2, u"近景"},
    {3, u"遠景"},
};
static_assert(strictlyIncreasing(SubjectDistanceRanges, &TCode::Value));

// Binary search in a sorted code table. For Compressions, value 5 lands on its row and gives
// "LZW". Value 11 stops at the 32766 row, whose Value differs, so it falls through to
// UnknownValueText(11).
template <std::size_t N>
QString codeText(const TCode (&table)[N], std::uint32_t value)
{
    const auto it = std::lower_bound(std::begin(table), std::end(table), value,
                                     [](const TCode& c, std::uint32_t v) { return c.Value < v; });
    if (it != std::end(table) && it->Value == value)
        return StaticText(it->Text);
    return UnknownValueText(value);
}

// ---- numbers in the file's byte order ----

double getDouble(const unsigned char* p, bool intel)
{
    // Copies through a buffer, so p needs no double alignment. The bytes are reversed only for
    // Motorola order before they are read as a double.
    unsigned char b[8];
    std::memcpy(b, p, 8);
    if (!intel)
        ReverseBytes8(b);
    double d;
    std::memcpy(&d, b, 8);
    return d;
}

// The values of one entry: from the value field when the whole value fits in it, else from the file,
// which stands at the value.
class TValues {
public:
    // The whole value counts as in the field when Count times the type size is at most 4 bytes.
    // For example, 2 SHORTs (4 bytes) are in the field, but 3 SHORTs (6 bytes) are read from the
    // file. Count is widened to 64 bits first, so a huge count cannot wrap the product.
    TValues(TExifFile& f, const TIfdEntry& e, qsizetype room)
        : Room(room), m_f(f), m_e(e), m_inField(static_cast<std::int64_t>(e.Count) * TiffTypeSize(e.Type) <= 4)
    {
    }
    // The characters a list's text may take before it stops.
    const qsizetype Room;

    // In the field, m_used walks through the 4 raw bytes, and the limit is those 4 bytes, not the
    // entry's count. So two Words from a one-SHORT entry still succeed and read raw bytes 2 and 3.
    // Out of the field, each call advances the shared file.
    void Read(void* dest, int count)
    {
        if (!m_inField) {
            m_f.Read(dest, count);
            return;
        }
        if (count > 4 - m_used)
            throw EExifRead("value beyond the value field");
        std::memcpy(dest, m_e.Raw + m_used, static_cast<std::size_t>(count));
        m_used += count;
    }
    // Each number is decoded in the entry's own byte order, not the reader's.
    std::uint16_t Word()
    {
        unsigned char b[2];
        Read(b, 2);
        return Get16(b, m_e.Intel);
    }
    std::uint32_t Long()
    {
        unsigned char b[4];
        Read(b, 4);
        return Get32(b, m_e.Intel);
    }
    // Both halves come as unsigned longs and are reinterpreted as signed. Callers that need the
    // unsigned reading cast them back.
    void Rational(std::int32_t& n, std::int32_t& d)
    {
        n = static_cast<std::int32_t>(Long());
        d = static_cast<std::int32_t>(Long());
    }
    // Unlike Read, a request past the field's end is clamped to the bytes left instead of raising.
    QByteArray Bytes(std::int64_t count)
    {
        if (!m_inField)
            return m_f.ReadBytes(count);
        const std::int64_t n = std::min<std::int64_t>(count, 4 - m_used);
        QByteArray bytes(reinterpret_cast<const char*>(m_e.Raw + m_used), static_cast<qsizetype>(n));
        m_used += static_cast<int>(n);
        return bytes;
    }
    // The first Keep values of Size bytes each. Raises unless Whole such values lie in the file, before
    // anything is allocated.
    const unsigned char* Block(int size, std::int64_t whole, std::int64_t keep, QByteArray& storage)
    {
        // In the field, storage is left untouched and the raw field is returned. Callers never ask
        // for more than 4 bytes there, since the whole value fits.
        if (m_inField)
            return m_e.Raw;
        // Only keep values are consumed, so afterwards the file stands after the kept values, not
        // after the whole list. For example, a million SHORTs with Room 100 must have 2,000,000
        // bytes remaining, yet only 101 values (202 bytes) are read.
        if (whole * size > m_f.Remaining())
            throw EExifRead("value list past the end of the file");
        storage = m_f.ReadBytes(keep * size);
        return reinterpret_cast<const unsigned char*>(storage.constData());
    }

private:
    // Shared with the caller; reads out of the field move its position.
    TExifFile& m_f;
    // Held by reference, so the entry must outlive this TValues.
    const TIfdEntry& m_e;
    bool m_inField;
    // Bytes of the value field consumed so far; meaningful only while m_inField.
    int m_used = 0;
};

// ---- texts ----

QString intText(std::int64_t value)
{
    // AppendInt writes into a std::string, which is then widened by Latin-1 into a QString.
    std::string out;
    AppendInt(out, value);
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

// The entry's values, each Size bytes, formatted by Append and joined by Separator. A list stops,
// with "..." behind, once its text is longer than the values' room: no more values are read (each
// takes a character at least) or formatted than that; a list that cannot lie in the file raises.
template <typename Append>
QString listText(TValues& values, const TIfdEntry& e, int size, std::string_view separator, Append append)
{
    // Room+1 values are enough to push the text past Room, since each value adds at least one
    // character.
    const std::int64_t count = e.Count;
    const std::int64_t keep = std::min<std::int64_t>(count, values.Room + 1);
    QByteArray storage;
    const unsigned char* p = values.Block(size, count, keep, storage);
    std::string out;
    // Reserve bounded by the room, so a huge Count does not reserve a huge buffer.
    out.reserve(static_cast<std::size_t>(std::min<std::int64_t>(keep * 4, values.Room + 32)));
    std::int64_t i = 0;
    // The room is checked before each value, so the text may overshoot Room by one value's text.
    // For example, with Room 10 and 2-digit hex bytes, the loop stops after six values (12
    // characters). With Count 20, "..." follows.
    for (; i < keep && out.size() <= std::size_t(values.Room); ++i) {
        if (i > 0)
            out += separator;
        append(out, p + i * size);
    }
    // The "..." marks values left out, whether keep was below count or the room ran out first.
    if (i < count)
        out += "...";
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

// Each rational is printed as numerator/denominator, with both halves taken as signed 32-bit, and
// the pairs are joined by commas.
QString rationalList(TValues& values, const TIfdEntry& e)
{
    return listText(values, e, 8, ",", [&](std::string& out, const unsigned char* p) {
        AppendInt(out, static_cast<std::int32_t>(Get32(p, e.Intel)));
        out += '/';
        AppendInt(out, static_cast<std::int32_t>(Get32(p + 4, e.Intel)));
    });
}

QString offsetText(std::int64_t offset) { return QStringLiteral("Offset:") + intText(offset); }

// Drops every NUL, not only trailing ones, then decodes the rest through SjisToQString.
QString withoutNul(QByteArray bytes)
{
    bytes.removeIf([](char c) { return c == '\0'; });
    return SjisToQString(bytes);
}

// Keeps the bytes before the first NUL. With no NUL, all bytes are kept.
QByteArray cutAtNul(QByteArray bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

QString byteText(TValues& values, const TIfdEntry& e)
{
    switch (e.Tag) {
    case 700:
    case 33723:
    case 34377:
        return offsetText(e.Off) + QStringLiteral(" (") + intText(e.Count) + QStringLiteral("byte)");
    case 37398:
    case 50706:
    case 50707:
        return listText(values, e, 1, ".", [](std::string& out, const unsigned char* p) { AppendInt(out, *p); });
    case 50710:
        return listText(values, e, 1, "", [](std::string& out, const unsigned char* p) {
            // Indexes the literal "RGB", so plane bytes 0,1,1,2 give "RGGB". The test keeps the
            // index within the literal's three letters.
            if (*p <= 2)
                out += "RGB"[*p];
            else
                AppendInt(out, *p);
        });
    default:
        return listText(values, e, 1, "", [](std::string& out, const unsigned char* p) {
            AppendHex(out, *p, 2);
        });
    }
}

// Length is capped by BoundedTextLength. In-field strings come through Bytes, which clamps them to
// the 4 raw bytes.
QString asciiText(TExifFile& f, TValues& values, const TIfdEntry& e)
{
    bool cut = false;
    QByteArray text = values.Bytes(BoundedTextLength(f, e.Count, cut));
    text.removeIf([](char c) { return c == '\0'; });
    qsizetype end = text.size();
    // The cast makes bytes from 0x80 up compare as large, so only spaces and control bytes are
    // trimmed, never high bytes of multi-byte characters.
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    text.truncate(end);
    return MarkCut(SjisToQString(text), cut);
}

QString shortText(TValues& values, const TIfdEntry& e)
{
    // Each code tag reads a single SHORT and looks it up. Tags not listed here become a comma list
    // of unsigned SHORTs.
    switch (e.Tag) {
    case 259: return codeText(Compressions, values.Word());
    case 262: return codeText(Photometrics, values.Word());
    case 274: return codeText(Orientations, values.Word());
    case 284: return codeText(PlanarConfigs, values.Word());
    case 296:
    case 41488: return codeText(ResolutionUnits, values.Word());
    // Subsampling is two SHORTs. For example, 2,1 gives "YCbCr 4:2:2", 2,2 gives "YCbCr 4:2:0",
    // and any other pair is printed as numbers, such as "1,1".
    case 530: {
        const std::uint16_t a = values.Word();
        const std::uint16_t b = values.Word();
        if (a == 2 && b == 1)
            return QStringLiteral("YCbCr 4:2:2");
        if (a == 2 && b == 2)
            return QStringLiteral("YCbCr 4:2:0");
        return intText(a) + QLatin1Char(',') + intText(b);
    }
    case 531: return codeText(YCbCrPositions, values.Word());
    case 34850: return codeText(ExposurePrograms, values.Word());
    case 37383: return codeText(MeteringModes, values.Word());
    case 37384: return codeText(LightSources, values.Word());
    case 37385: return codeText(FlashModes, values.Word());
    case 37399:
    case 41495: return codeText(SensingMethods, values.Word());
    case 40961: return codeText(ColorSpaces, values.Word());
    case 41985: return codeText(CustomRenderings, values.Word());
    case 41986: return codeText(ExposureModes, values.Word());
    case 41987: return codeText(WhiteBalances, values.Word());
    // 35 mm focal length stored as a SHORT; the RATIONAL form is handled in rationalText.
    case 41989: return intText(values.Word()) + QStringLiteral("(mm)");
    case 41990: return codeText(SceneCaptureTypes, values.Word());
    case 41991: return codeText(GainControls, values.Word());
    case 41992:
    case 41994: return codeText(ContrastSharpness, values.Word());
    case 41993: return codeText(Saturations, values.Word());
    case 41996: return codeText(SubjectDistanceRanges, values.Word());
    default:
        return listText(values, e, 2, ",",
                        [&](std::string& out, const unsigned char* p) { AppendInt(out, Get16(p, e.Intel)); });
    }
}

QString longText(TValues& values, const TIfdEntry& e)
{
    const auto append = [&](std::string& out, const unsigned char* p) { AppendInt(out, Get32(p, e.Intel)); };
    switch (e.Tag) {
    // These two LONGs are pointers to further IFDs, so the value is shown as an offset.
    case 50030:
    case 50031: return offsetText(values.Long());
    // The offset comes from the entry itself and nothing is read.
    case 37717: return offsetText(e.Off);
    case 273:
    case 279: {
        // Strip lists can be long; the first seven tell enough.
        const std::int64_t keep = std::min<std::int64_t>(e.Count, 7);
        QByteArray storage;
        // whole equals keep here, so only the first seven values must lie in the file. For
        // example, a 100-strip list prints seven numbers and "...".
        const unsigned char* p = values.Block(4, keep, keep, storage);
        std::string out;
        for (std::int64_t i = 0; i < keep; ++i) {
            if (i > 0)
                out += ',';
            append(out, p + 4 * i);
        }
        if (keep < e.Count)
            out += "...";
        return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
    }
    default: return listText(values, e, 4, ",", append);
    }
}

// Lens range: shortest and longest focal length, then the apertures at both ends. The last three
// values are taken by their low 16 bits.
QString lensInfoText(TValues& values, TTempData& temp)
{
    // Reads four rationals (eight LONGs) in order. If the first denominator is 0, it returns
    // before reading the rest and leaves both focal fields of temp unchanged.
    std::int32_t n, d;
    values.Rational(n, d);
    if (d == 0)
        return {};
    const double minFocal = static_cast<double>(n) / d;
    temp.MinFocal = minFocal;
    QString text = FormatFixed(minFocal, 1) + QLatin1Char('-');
    const auto lowWord = [&] { return static_cast<double>(values.Long() & 0xFFFFu); };
    // For example, 18/1, 55/1, 35/10, 56/10 give "18.0-55.0(mm)  F3.5-F5.6", with MinFocal 18 and
    // MaxFocal 55.
    double n2 = lowWord();
    const double d2 = lowWord();
    // A zero long-end numerator is read as 10 before dividing.
    if (n2 == 0)
        n2 = 10;
    if (d2 != 0) {
        text += FormatFixed(n2 / d2, 1) + QStringLiteral("(mm)");
        temp.MaxFocal = n2 / d2;
    }
    const double n3 = lowWord();
    const double d3 = lowWord();
    if (d3 != 0)
        text += QStringLiteral("  F") + FormatFixed(n3 / d3, 1) + QLatin1Char('-');
    const double n4 = lowWord();
    const double d4 = lowWord();
    if (d4 != 0)
        text += QLatin1Char('F') + FormatFixed(n4 / d4, 1);
    return text;
}

// F-number of an APEX aperture value; empty when it does not fit a double.
QString apexFNumberText(double apex)
{
    // 1.4142 to the power apex approximates powers of the square root of two. For example, apex 4
    // gives about 3.9998 and so "F4.0". A very large apex overflows to infinity and yields empty
    // text.
    const double f = std::pow(1.4142, apex);
    if (!std::isfinite(f))
        return {};
    return QLatin1Char('F') + FormatFixed(f, 1);
}

QString rationalText(TValues& values, const TIfdEntry& e, TTempData& temp)
{
    // Tags in the first group are formatted as one rational below. 50736 is lens info, and every
    // other RATIONAL tag is shown as a plain list.
    switch (e.Tag) {
    case 33434: case 33437: case 37122: case 37378: case 37379: case 37381: case 37382: case 37386:
    case 41989:
        break;
    case 50736: return lensInfoText(values, temp);
    default: return rationalList(values, e);
    }
    std::int32_t n, d;
    values.Rational(n, d);
    // v falls back to 0 for a zero denominator. Each case below checks d itself before using v.
    const double v = d != 0 ? static_cast<double>(n) / d : 0;
    switch (e.Tag) {
    case 33434: // exposure time
        // A denominator of -1 is the unsigned value with all bits set.
        if (d == 0 || d == -1)
            return QStringLiteral("不明");
        // Times of a second or longer print as decimals, for example 2/1 gives "2.00秒".
        if (v >= 1)
            return FormatFixed(v, 2) + QStringLiteral("秒");
        // A zero numerator has no reciprocal; returning here also keeps the modulo below from
        // dividing by zero.
        if (n == 0)
            return {};
        // Widening to 64 bits keeps d % n and d / n defined when d is the smallest int32 and n is
        // -1. For example, 1/250 gives "1/250秒", 10/300 gives "1/30秒", and 3/1000 gives
        // "1/333.3秒".
        if (static_cast<std::int64_t>(d) % n == 0)
            return QStringLiteral("1/") + intText(static_cast<std::int64_t>(d) / n) + QStringLiteral("秒");
        return QStringLiteral("1/") + FormatFixed(static_cast<double>(d) / n, 1) + QStringLiteral("秒");
    case 33437:
        return d == 0 ? QString() : QLatin1Char('F') + FormatFixed(v, 1);
    case 37122:
        // Numerator and denominator are printed as read, even when the denominator is 0.
        return intText(n) + QLatin1Char('/') + intText(d) + QStringLiteral(" (bit/pixel)");
    case 37378:
    case 37381:
        // Aperture and maximum aperture are APEX values and are converted to an F-number.
        return d == 0 ? QString() : apexFNumberText(v);
    case 37379:
        if (d == 0 || d == -1)
            return QStringLiteral("不明");
        return QStringLiteral("EV") + FormatFixed(v, 1);
    case 37382: {
        // A distance is never negative: both numbers are unsigned. A denominator with all bits set
        // stands for infinity, as does (in Exif's own convention) such a numerator; a numerator of 0
        // is an unknown distance.
        const auto numerator = static_cast<std::uint32_t>(n);
        const auto denominator = static_cast<std::uint32_t>(d);
        if (denominator == 0)
            return QStringLiteral("不明");
        if (denominator == 0xFFFFFFFFu || numerator == 0xFFFFFFFFu)
            return QStringLiteral("無限遠");
        if (numerator == 0)
            return QStringLiteral("不明");
        return FormatFixed(static_cast<double>(numerator) / denominator, 2) + QStringLiteral("(m)");
    }
    // For example, 50/1 gives "50.00(mm)".
    default: // 37386, 41989: focal lengths
        if (d == 0)
            return QStringLiteral("不明");
        return FormatFixed(v, 2) + QStringLiteral("(mm)");
    }
}

// Only shutter speed, brightness and exposure bias are decoded as single values; other SRATIONAL
// tags are shown as lists.
QString srationalText(TValues& values, const TIfdEntry& e)
{
    switch (e.Tag) {
    case 37377:
    case 37379:
    case 37380: break;
    default: return rationalList(values, e);
    }
    std::int32_t n, d;
    values.Rational(n, d);
    // A zero denominator gives "--" for brightness and empty text for the other two.
    if (d == 0)
        return e.Tag == 37379 ? QStringLiteral("--") : QString();
    const double v = static_cast<double>(n) / d;
    if (e.Tag != 37377)
        return QStringLiteral("EV") + FormatFixed(v, 1);
    // Shutter speed as an APEX value.
    if (v > 0) {
        const double t = std::exp2(v);
        // Keeps t below 2^63, so the rounded value fits a signed 64-bit integer. A NaN also fails
        // this test.
        if (!(t < 9223372036854775808.0))
            return {};
        return QStringLiteral("1/") + intText(RoundHalfEven(t)) + QStringLiteral("秒");
    }
    // A time too long to be written out in digits is no shutter speed (exiftool's writer puts
    // -100 where it knows none): no text, so that the exposure time stands in its place.
    const double t = std::exp2(-v);
    if (!(t < 1e18))
        return {};
    return FormatFixed(t, 2) + QStringLiteral("秒");
}

// A comment behind an 8-byte character-code field. The camera owner's name (50003) keeps JIS bytes as
// they are and reads Unicode in the file's byte order; the user comment reads Unicode little-endian
// always.
QString commentText(TExifFile& f, const TIfdEntry& e)
{
    // Fewer than 8 bytes cannot even hold the character-code field. With 8 or more the value never
    // fits the entry's field, so f must stand at the value's start.
    if (e.Count < 8)
        return {};
    const bool owner = e.Tag == 50003;
    return CharacterCodeText(f, static_cast<std::int64_t>(e.Count) - 8, e.Intel, !owner, owner);
}

// The unit is appended exactly as given, including any leading space.
QString countText(std::uint32_t count, QLatin1String unit) { return intText(count) + unit; }

QString undefinedText(TExifFile& f, TValues& values, const TIfdEntry& e)
{
    // The version tags read four raw bytes and drop NULs from them.
    switch (e.Tag) {
    case 36864:
    case 40960:
    case 50021: {
        unsigned char b[4];
        values.Read(b, 4);
        return withoutNul(QByteArray(reinterpret_cast<const char*>(b), 4));
    }
    case 37121: {
        // Each raw byte indexes the component names, so bytes 1,2,3,0 give "YCbCr". A 0 adds
        // nothing, and bytes above 6 are skipped.
        static constexpr std::u16string_view components[] = {u"", u"Y", u"Cb", u"Cr", u"R", u"G", u"B"};
        QString text;
        for (unsigned char c : e.Raw)
            if (c < std::size(components))
                text += StaticText(components[c]);
        return text;
    }
    case 37500: return {};
    case 37510:
    case 50003: return commentText(f, e);
    // These two tags are judged by the first raw byte alone, whatever the count.
    case 41728: return e.Raw[0] == 3 ? QStringLiteral("DSC") : UnknownValueText(e.Raw[0]);
    case 41729: return e.Raw[0] == 1 ? QStringLiteral("直接撮影された画像") : UnknownValueText(e.Raw[0]);
    // This differs from the default only in having no space before "Bytes".
    case 50341: return countText(e.Count, QLatin1String("Bytes"));
    default: return countText(e.Count, QLatin1String(" Bytes"));
    }
}

// The 8-byte code is matched by substring, in the order JIS, UNICODE, ASCII. Any other code,
// including an all-NUL one, falls back to ReadTextSkipNul.
QString characterCodeBody(TExifFile& f, const QByteArray& code, std::int64_t length, bool intel, bool convertJis,
                          bool unicodeInFileOrder)
{
    if (code.contains("JIS")) {
        const QByteArray text = cutAtNul(ReadRawText(f, length));
        return SjisToQString(convertJis ? JisToSjis(text) : text);
    }
    if (code.contains("UNICODE")) {
        // Big-endian Unicode is read only when the caller asks for file order and the file is
        // Motorola; otherwise little-endian is read.
        QString text = unicodeInFileOrder && !intel ? ReadUnicodeTextBE(f, length) : ReadUnicodeText(f, length);
        const qsizetype nul = text.indexOf(QChar(u'\0'));
        if (nul >= 0)
            text.truncate(nul);
        return text;
    }
    if (code.contains("ASCII"))
        return SjisToQString(cutAtNul(ReadRawText(f, length)));
    return SjisToQString(ReadTextSkipNul(f, length));
}
} // namespace

// The code field must be read first, because that advances the file. BoundedTextLength then
// measures the remaining bytes from the text's own start.
QString CharacterCodeText(TExifFile& f, std::int64_t length, bool intel, bool convertJis, bool unicodeInFileOrder)
{
    const QByteArray code = ReadRawText(f, 8);
    bool cut = false;
    length = BoundedTextLength(f, length, cut);
    return MarkCut(characterCodeBody(f, code, length, intel, convertJis, unicodeInFileOrder), cut);
}

// 50741 names two different tags, and the entry's type decides which one.
QString IfdTagName(const TIfdEntry& entry)
{
    if (entry.Tag == 50741)
        return entry.Type == tShort ? StaticText(u"MakerNoteSafety") : StaticText(u"BestQualityScale");
    const auto it = std::lower_bound(std::begin(TagNames), std::end(TagNames), entry.Tag,
                                     [](const TTagName& n, std::uint16_t tag) { return n.Tag < tag; });
    if (it != std::end(TagNames) && it->Tag == entry.Tag)
        return StaticText(it->Name);
    return UnknownTagName(entry.Tag, entry.Type, entry.Count);
}

// Tag, type and count are printed together, so tag 4096 of type 3 with count 1 gives "Unknown
// (1000)3,1".
QString UnknownTagName(int tag, int type, std::int64_t count)
{
    std::string out = "Unknown (";
    AppendHex(out, static_cast<std::uint16_t>(tag), 4);
    out += ')';
    AppendInt(out, type);
    out += ',';
    AppendInt(out, count);
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString StaticText(std::u16string_view text)
{
    // fromRawData copies nothing, so the view must outlive the QString. Each call in this file
    // passes a view of a string literal, which lasts for the whole program.
    return QString::fromRawData(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

QString IfdValueText(TExifFile& f, const TIfdEntry& entry, TTempData& temp, qsizetype room)
{
    // A negative room is clamped to 0, so a list keeps one value and adds "..." when Count is
    // above 1. The file must stand at the value whenever the value does not fit the entry's field.
    TValues values(f, entry, std::max<qsizetype>(room, 0));
    switch (entry.Type) {
    case tByte: return byteText(values, entry);
    case tAscii: return asciiText(f, values, entry);
    case tShort: return shortText(values, entry);
    case tLong: return longText(values, entry);
    case tRational: return rationalText(values, entry, temp);
    case tUndefined: return undefinedText(f, values, entry);
    case tSShort:
        return listText(values, entry, 2, ",", [&](std::string& out, const unsigned char* p) {
            AppendInt(out, static_cast<std::int16_t>(Get16(p, entry.Intel)));
        });
    case tSRational: return srationalText(values, entry);
    case tDouble:
        return listText(values, entry, 8, ",", [&](std::string& out, const unsigned char* p) {
            // Each double is printed by FloatToStr and converted back to std::string, so it can
            // join the Latin-1 output.
            out += FloatToStr(getDouble(p, entry.Intel)).toStdString();
        });
    // Unknown types read nothing and yield empty text.
    default: return {};
    }
}

std::int64_t BoundedTextLength(const TExifFile& f, std::int64_t length, bool& cut, std::int64_t most)
{
    // The cut applies only when the text is longer than most and still fits in the file. A length
    // running past the file is returned unchanged for the readers to handle. With most 1000, a
    // length of 5000 and 10000 bytes remaining gives 1000 and a cut; with only 3000 remaining, it
    // gives 5000 and no cut.
    cut = length > most && length <= f.Remaining();
    return cut ? most : length;
}

QString MarkCut(QString text, bool cut) { return cut ? text + QStringLiteral("...") : text; }
