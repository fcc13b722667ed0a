#pragma once
// One pane of the compare window: the title bar (camera and file name) at the top, the picture view
// and the information bar (exposure and camera settings) at the bottom.
#include <QString>
#include <QWidget>

class QLabel;
class TPictureView;

class TComparePane : public QWidget {
    Q_OBJECT
public:
    // The bars are at least this high (and as high as their font's line).
    static constexpr int kBarHeight = 19;
    // An empty pane's picture: black, kEmptyPaneSide square.
    static QImage EmptyPicture();

    explicit TComparePane(int pane, QWidget* parent = nullptr);

    int Pane() const { return m_pane; }
    TPictureView* View() const { return m_view; }

    QString Title() const;
    void SetTitle(const QString& text);
    QString Info() const;
    void SetInfo(const QString& text);

    // The empty picture in the view, both bars empty.
    void Clear();

private:
    int m_pane;
    QLabel* m_title;
    TPictureView* m_view;
    QLabel* m_info;
};
