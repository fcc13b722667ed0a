/*
 * A table model that reads each row's cells straight from the shared file list whenever a view
 * asks, so it stores no copies. The number of rows it reports is its own m_count, not the list's
 * size, and only SetCount changes it, through a full model reset. RefreshRow and RefreshAll tell
 * views to re-read whole rows. Columns 0 and 1 carry only icons and colours. Every later column c
 * shows text item c - 2 of the column set and takes that item's title and alignment.
 */
#include "viewer/frames/FileListModel.h"

#include "viewer/frames/ThumbnailGrid.h"

#include <QBrush>
#include <QColor>

TFileListModel::TFileListModel(TFileList& list, const TListConfigs& columns, QObject* parent)
    : QAbstractTableModel(parent), m_list(list), m_columns(columns)
{
}

void TFileListModel::SetCount(int n)
{
    beginResetModel();
    // A negative count becomes 0, so rowCount never reports fewer than zero rows.
    m_count = std::max(n, 0);
    endResetModel();
}

void TFileListModel::RefreshRow(int row)
{
    // Rows outside the reported count are ignored; with 10 rows, row 10 or -1 emits nothing.
    if (row >= 0 && row < m_count)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TFileListModel::RefreshAll()
{
    // With no rows, index(-1, …) would be invalid, so there is nothing to report.
    if (m_count > 0)
        emit dataChanged(index(0, 0), index(m_count - 1, columnCount() - 1));
}

int TFileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_count; }

int TFileListModel::columnCount(const QModelIndex& parent) const
{
    // The text columns are capped at ColumnTextCount. If Count were 7 and ColumnTextCount 5, the
    // model would give 2 + 5 = 7 columns.
    return parent.isValid() ? 0 : 2 + std::min<int>(m_columns.Count, ColumnTextCount);
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // The entry is locked afresh on every call. An entry that cannot be had gives an empty value
    // for every role.
    TEntryLock e = LockEntry(m_list, index.row());
    if (!e)
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (column < 2)
            return {};
        // Column 2 takes the first text ColumnTexts builds for the entry, column 3 the second, and
        // so on.
        return ColumnTexts(*e, m_columns)[static_cast<size_t>(column - 2)];
    case Qt::DecorationRole:
        // The mark column shows the mark; the state column whether the file is protected or is a
        // JPEG or TIFF with metadata, once the thumbnail pass has seen it.
        if (column == 0)
            return e->Marked == 1 ? QVariant(MainImage(17)) : QVariant();
        // A row the thumbnail pass has not yet reached gets no state icon.
        if (column == 1 && e->ThumbDone != 0) {
            // A protected file shows the protection icon even when it also carries metadata.
            if (e->ReadOnly)
                return MainImage(24);
            if (e->Exif && (e->Kind == fkExifJpeg || e->Kind == fkExifTiff))
                return MainImage(7);
        }
        return {};
    case Qt::ToolTipRole:
        return e->Path;
    case Qt::ForegroundRole:
        // Red for a mark wins over the grey of a file still waiting for its thumbnail.
        if (e->Marked == 1)
            return QBrush(Qt::red);
        if (e->ThumbDone == 0)
            return QBrush(QColor(0x80, 0x80, 0x80));
        return {};
    case Qt::BackgroundRole:
        // Even rows (0, 2, 4…) get a light grey band; odd rows keep the view's own background.
        return index.row() % 2 == 0 ? QVariant(QBrush(QColor(0xEE, 0xEE, 0xEE))) : QVariant();
    case Qt::TextAlignmentRole:
        if (column >= 2) {
            // An alignment of 1 is right, 2 is centre, and any other value falls back to left.
            switch (m_columns.Items[static_cast<size_t>(column - 2)].Alignment) {
            case 1: return int(Qt::AlignRight | Qt::AlignVCenter);
            case 2: return int(Qt::AlignCenter);
            default: return int(Qt::AlignLeft | Qt::AlignVCenter);
            }
        }
        return {};
    default:
        return {};
    }
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the text columns have header titles; the two icon columns and any vertical header stay
    // blank.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 2)
        return {};
    return m_columns.Items[static_cast<size_t>(section - 2)].Title;
}
