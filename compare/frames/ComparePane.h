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

    int Pane() const { return FPane; }
    TPictureView* View() const { return FView; }

    QString Title() const;
    void SetTitle(const QString& text);
    QString Info() const;
    void SetInfo(const QString& text);

    // The empty picture in the view, both bars empty.
    void Clear();

private:
    int FPane;
    QLabel* FTitle;
    TPictureView* FView;
    QLabel* FInfo;
};
