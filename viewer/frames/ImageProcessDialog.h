#pragma once
// The parameters of the picture view's processing commands: one dialog whose calling command shows
// one page: the dark frame with its threshold, the fixed aspect with a small preview of the crop,
// and the size with linked width, height and percentage fields (also used to choose a trimming
// region by its share of the picture or by its size).
#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

class TImageProcessDialog : public QDialog {
    Q_OBJECT
public:
    explicit TImageProcessDialog(QWidget* parent = nullptr);

    // The picture the sizes are computed from.
    int PictureWidth = 0;
    int PictureHeight = 0;
    // Sets the picture's size and puts it in the width and height fields (OK stays off until a
    // value changes).
    void SetPictureSize(int width, int height);
    // 253 or 254 for the trimming size choice (the width or the percentage takes the focus), else 0.
    int Tag = 0;

    // Shows the size page, the focus on the percentage (Tag 0 or 254) or on the width.
    void ShowSizePage();
    // Shows the dark-frame page with the file field preset to FileName.
    void ShowDarkFramePage(const QString& fileName);
    // Shows the fixed-aspect page for the picture's size: its size and aspect, portrait checked for
    // a tall picture, 3:2 chosen and the preview drawn.
    void ShowAspectPage();

    // The dark-frame page.
    QLineEdit* FileEdit;
    QSlider* ElTrackBar1; // threshold 0..255
    // The open dialog of "参照" (the chosen name, empty when cancelled); tests replace it.
    std::function<QString(const QString& start)> AskDarkFrame;

    // The fixed-aspect page.
    QLabel* PreImage;
    QLabel* input;
    QComboBox* SelAspect;
    QCheckBox* isTate;
    void SelAspectChange();
    void DrawPreRect(QSize aspect);

    QLabel* Label11;
    QRadioButton* ElRadioButton1; // 比率で指定
    QRadioButton* ElRadioButton2; // サイズで指定
    QSpinBox* ElSpinEdit3;        // percentage
    QSpinBox* ElSpinEdit1;        // width
    QSpinBox* ElSpinEdit2;        // height
    QComboBox* ElAdvancedComboBox1;
    QLabel* Label17;
    QPushButton* okBtn;

private:
    void ElSpinEdit3Change();
    void ElSpinEdit1Change();
    void ElSpinEdit2Change();
    void UpdateOk(int percent, int width, int height, bool widthChanged);
    bool m_linking = false; // the fields are being set from one another
    void FileEditButtonClick();
    QStackedWidget* m_pages;
    QWidget* m_sizePage;
    QWidget* m_darkPage;
    QWidget* m_aspectPage;
};
