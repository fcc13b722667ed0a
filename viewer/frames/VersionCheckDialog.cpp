/*
 * Runs the version check in a dialog that owns a TUrlText. The fetch starts on the first showEvent
 * only. CheckFinished puts either a failure message or the server's text into Label1, and shows
 * Download when that text contains "UPD". Download calls OnDownload, and Close rejects the dialog.
 * The destructor aborts a fetch under way, so no Finished signal arrives after the dialog is gone.
 */
#include "viewer/frames/VersionCheckDialog.h"

#include "viewer/frames/UrlText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

TVersionCheckDialog::TVersionCheckDialog(const QUrl& versionPage, QWidget* parent)
    : QDialog(parent), m_versionPage(versionPage), m_fetcher(new TUrlText(this))
{
    setWindowTitle(QStringLiteral("最新版確認"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    Label1 = new QLabel;
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText); // the server's words are never markup
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A long answer scrolls inside the dialog instead of stretching it past the screen.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(Label1);
    // Both the viewport and the label are left unfilled, so the dialog's white window colour shows
    // through the scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    Label1->setAutoFillBackground(false);

    Download = new QPushButton(QStringLiteral("ダウンロード"));
    Download->setObjectName(QStringLiteral("Download"));
    // Not an auto-default, so Enter keeps pressing Close even when Download has the focus.
    Download->setAutoDefault(false);
    Download->hide();
    CloseButton = new QPushButton(QStringLiteral("閉じる"));
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setDefault(true);
    connect(Download, &QPushButton::clicked, this, [this] {
        // OnDownload may be left empty; a click then does nothing.
        if (OnDownload)
            OnDownload();
    });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_fetcher, &TUrlText::Finished, this, &TVersionCheckDialog::CheckFinished);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Download);
    buttons->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addLayout(buttons);
    resize(400, 220);
}

// Abort bumps the fetcher's run number, so a failure report already queued for an invalid address
// is dropped too.
TVersionCheckDialog::~TVersionCheckDialog() { m_fetcher->Abort(); }

void TVersionCheckDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // showEvent also comes when the dialog is shown again; m_started keeps the fetch to the first
    // showing.
    if (m_started)
        return;
    m_started = true;
    m_checking = true;
    Label1->setText(QStringLiteral("確認中..."));
    m_fetcher->ReadUrlText(m_versionPage);
}

void TVersionCheckDialog::CheckFinished(bool ok, const QString& text)
{
    m_checking = false;
    if (!ok) {
        Label1->setText(QStringLiteral("サーバーへの接続に失敗しました。"));
        return;
    }
    Label1->setText(text);
    // Shown only for an answer containing "UPD", and hidden again for one without it.
    Download->setVisible(text.contains(QStringLiteral("UPD")));
}
