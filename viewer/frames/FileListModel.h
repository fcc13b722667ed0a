#pragma once
// The rows of the detail list, supplied on demand from the file list: two leading columns (mark and
// state) and then one column per entry of the column set.
#include "viewer/core/ImageCache.h"

#include <QAbstractTableModel>

class TFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TFileListModel(TFileList& list, const TListConfigs& columns, QObject* parent = nullptr);

    // The number of rows shown; the list may briefly hold another count while it changes.
    void SetCount(int n);
    int Count() const { return m_count; }
    void RefreshRow(int row);
    void RefreshAll();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    TFileList& m_list;
    const TListConfigs& m_columns;
    int m_count = 0;
};
