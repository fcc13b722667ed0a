#pragma once
// The box that ends a batch of files (copy, move, trash, import): a heading that says what was done,
// then the files not done, each on a row of a scrolling list, so that a list of any length leaves
// the box on the screen with its OK in reach. A row longer than the box is wide (a deep path and
// the system's reason) wraps within it. An information icon when nothing went wrong (files the
// user skipped or a batch the user cancelled), a warning icon when something failed.
#include <QDialog>
#include <QMessageBox>
#include <QStringList>

class QListWidget;
struct TBatchSummary;

class TSummaryBox : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QMessageBox::Icon icon READ Icon) // read like a message box's
public:
    TSummaryBox(QWidget* parent, const QString& caption, const QString& heading, const QString& listTitle,
                const QStringList& lines, QMessageBox::Icon icon);
    TSummaryBox(QWidget* parent, const QString& caption, const TBatchSummary& summary);

    QMessageBox::Icon Icon() const { return m_icon; }
    QString Heading() const;
    QListWidget* List() const { return m_list; } // null when there are no lines

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FitScreen();

    QMessageBox::Icon m_icon;
    class QLabel* m_heading = nullptr;
    QListWidget* m_list = nullptr;
};
