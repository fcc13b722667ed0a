#include "viewer/frames/FolderTree.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>

TFolderTree::TFolderTree(QWidget* parent) : QTreeView(parent), m_model(new QFileSystemModel(this))
{
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_model->setRootPath(QString());
    setModel(m_model);
    for (int c = 1; c < m_model->columnCount(); ++c)
        hideColumn(c);
    header()->hide();
    setUniformRowHeights(true);
    m_changeDelay.setSingleShot(true);
    m_changeDelay.setInterval(100);
    connect(&m_changeDelay, &QTimer::timeout, this, &TFolderTree::Changed);
    // Folders load in the background: keep the selected one in sight as its parents fill in.
    connect(m_model, &QFileSystemModel::directoryLoaded, this, [this] {
        if (currentIndex().isValid())
            scrollTo(currentIndex());
    });
    SetCurrentFolder(QDir::homePath());
}

QString TFolderTree::GetCurrentFolder() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? m_model->filePath(i) : QString();
}

bool TFolderTree::SetCurrentFolder(const QString& path)
{
    QString p = QDir::cleanPath(QDir(path).absolutePath());
    const QModelIndex i = m_model->index(p);
    if (!i.isValid())
        return false;
    setCurrentIndex(i);
    scrollTo(i);
    return true;
}

void TFolderTree::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    if (m_reverting)
        return;
    if (OnChanging && current.isValid() && OnChanging(m_model->filePath(current))) {
        m_reverting = true;
        setCurrentIndex(m_accepted.isValid() ? QModelIndex(m_accepted) : previous);
        m_reverting = false;
        return;
    }
    m_accepted = current;
    if (AutoExpand && current.isValid())
        expand(current);
    m_changeDelay.start();
}
