#pragma once
// The status bar's text. A text longer than the room it has is cut with an ellipsis instead of
// being clipped at the edge: on the left while the pixel read-outs are shown (their values end the
// text and must stay in sight), on the right otherwise. Text() is always the whole text.
#include <QLabel>

class TStatusText : public QLabel {
    Q_OBJECT
public:
    explicit TStatusText(QWidget* parent = nullptr);

    void SetKeepEnd(bool keepEnd);
    // The text as it is drawn at the label's present width.
    QString ShownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_keepEnd = false;
};
