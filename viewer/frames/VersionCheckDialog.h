#pragma once
// The version check: the dialog fetches the version page when it is first shown and shows the
// server's answer as plain text, with "ダウンロード" when the answer announces an update ("UPD"
// anywhere in it). The window stays responsive while the server is asked; a server that does not
// answer in time, answers with an error or sends too much is reported as a failed connection.
#include <QDialog>
#include <QUrl>
#include <functional>

class QLabel;
class QPushButton;
class TUrlText;

class TVersionCheckDialog : public QDialog {
    Q_OBJECT
public:
    explicit TVersionCheckDialog(const QUrl& versionPage, QWidget* parent = nullptr);
    ~TVersionCheckDialog() override;

    // The fetch of the version page (its time-out and size limit can be set before the showing).
    TUrlText& Fetcher() const { return *m_fetcher; }
    // Whether the check is still under way.
    bool Checking() const { return m_checking; }
    // What "ダウンロード" does: the window opens the home page.
    std::function<void()> OnDownload;

    QLabel* Label1;
    QPushButton* Download;
    QPushButton* CloseButton;

protected:
    void showEvent(QShowEvent* e) override; // FormActivate: the check starts once

private:
    void CheckFinished(bool ok, const QString& text);
    QUrl m_versionPage;
    TUrlText* m_fetcher;
    bool m_started = false;
    bool m_checking = false;
};
