#pragma once
// The caption panel that heads the folder, histogram and information columns: a left-to-right
// gradient in a number of bands with the caption drawn over it.
#include <QColor>
#include <QWidget>

class TOvPanel : public QWidget {
    Q_OBJECT
public:
    explicit TOvPanel(const QString& caption, QWidget* parent = nullptr);

    QColor GradientStartColor() const { return m_start; }
    QColor GradientEndColor() const { return m_end; }
    int GradientSteps() const { return m_steps; }
    void SetGradientStartColor(const QColor& c);
    void SetGradientEndColor(const QColor& c);
    void SetGradientSteps(int steps); // values below 1 are refused
    void SetCaption(const QString& caption);
    int Tag = 0; // 1 draws a highlight line at the right edge

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_caption;
    QColor m_start = Qt::black;
    QColor m_end = Qt::black;
    int m_steps = 16;
};
