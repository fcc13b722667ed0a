#pragma once
// The contents of the information panel, made without widgets: the rows of its three pages (the
// file information with the Exif, maker-note and GPS items; the embedded ICC profile; the Photoshop
// resources and IPTC records), the view modes and compare marks that thin out or flag the rows, the
// panel's settings with the user's hidden items, and the exports (clipboard text, CSV, aligned text).
#include "platform/RegKey.h"
#include "viewer/core/ImageCache.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <array>
#include <memory>
#include <vector>

// View modes of the basic page.
enum TInfoViewMode : int { vmShowAll = 0, vmAutoHide = 1, vmManual = 2, vmSelect = 3 };

// Group ids of the top-level nodes (1 is also the profile and IPTC pages' node).
enum TInfoGroup : int { igFile = 1, igExif = 2, igMaker = 3, igGps = 4 };

// The list an item row belongs to (its data value); 0 for rows of no list.
enum TInfoData : int { idNone = 0, idMain = 2, idExif = 3, idMaker = 4, idGps = 5 };

// Page ids of the tab bar.
enum TInfoPage : int { ipBasic = 0, ipProfile = 1, ipIptc = 2 };

// Row backgrounds of the compare mode, as colour values with red in the low byte.
constexpr int InfoDifferColour = 16768477;    // $FFDDDD: red 221, green 221, blue 255
constexpr int InfoReferenceColour = 15658734; // grey 238
constexpr int InfoNoColour = -1;

// The key of Canon's custom-functions item, whose "Fn" items follow it.
constexpr int CanonCustomFunctionsKey = 0x90F000;

struct TInfoSettings {
    // Whether the nodes of group ids 1 to 4 are expanded (ShowMain, ShowExif, ShowMaker, ShowGPS).
    std::array<bool, 4> GroupFlags{true, true, true, true};
    int ViewMode = vmShowAll;
    bool HikakuInfo = false; // compare mode: a row with the reference's value under each differing row
    // The keys left out in manual selection, by list: Main (IFD0), Exif, Maker, GPS.
    std::array<std::vector<int>, 4> Hidden;
};

// The compare mode's reference picture: its record and path.
struct TInfoReference {
    std::shared_ptr<const TExifData> Exif;
    QString Path;
};

// One row of the tree. Rows come in tree order: a parent before its children, children in order.
struct TInfoRow {
    int Parent = -1; // index of the parent row; -1 for a top-level node
    int Group = 0;   // top-level nodes: the group id
    QString Text;
    QString Value;
    int Key = 0;     // the item's key; the file information uses -1 to -6
    int Data = idNone;
    int Colour = InfoNoColour;
    bool Checkable = false;
    bool Checked = false;
    bool Expanded = false;
};

// Whether the automatic short view shows the IFD0 or Exif IFD item with Tag.
bool IsSummaryTag(int tag);

// The basic page of Entry. Compare is the reference when the compare mode is on, else null.
std::vector<TInfoRow> BasicInfoRows(const TImageCache& entry, const TInfoSettings& settings,
                                    const TInfoReference* compare);
// The profile page: the embedded profile's names, spaces, points and colorants, "見つかりません"
// without one, "破損しています" when it cannot be read.
std::vector<TInfoRow> ProfileInfoRows(const TImageCache& entry);
// The ICC profile embedded in the entry's file, joined from its pieces when a JPEG holds it in
// several APP2 segments; empty when there is none or it no longer lies in the file.
QByteArray ReadEntryProfile(const TImageCache& entry);
// The IPTC page: the storage form, the Photoshop resources and the IPTC records of the entry's block.
std::vector<TInfoRow> IptcInfoRows(const TImageCache& entry);

// Settings under "\Software\Fenla\ExifInfoFrame". The hidden lists live in the subkeys Main, Exif,
// Maker and GPS: the value "Default" holds their length n (a settings file has no nameless value),
// "0" to n - 1 the keys. A missing value ends the reading of its group.
void ReadInfoSettings(TRegistry& reg, TInfoSettings& settings);
void WriteInfoSettings(TRegistry& reg, const TInfoSettings& settings);
// An item's check box changed: checking takes its key out of the list that Data names, unchecking
// puts it in (once). Rows of no list change nothing.
void SetInfoItemChecked(TInfoSettings& settings, int data, int key, bool checked);

// Columns a text takes in a fixed-pitch display: East Asian wide and full-width characters count 2,
// combining marks 0, the rest 1.
int DisplayWidth(QStringView text);
// The clipboard text of the rows: text + ":" + value (the text alone when the value is empty), each
// line ended by CR LF.
QString InfoCopyText(const std::vector<const TInfoRow*>& rows);
// The rows as CSV (RFC 4180: every field quoted, quotes doubled), UTF-8 with a byte-order mark.
QByteArray InfoCsv(const std::vector<TInfoRow>& rows);
// The rows as text: each text padded to 25 columns, ":" and the value; UTF-8.
QByteArray InfoText(const std::vector<TInfoRow>& rows);
