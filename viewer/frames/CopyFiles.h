#pragma once
// The import window: lists every file of a camera medium (or any source folder) that the import
// settings take, each with the sub-folder and name it gets below the destination, and copies or
// moves the checked ones there on a worker, with a status per file. A countdown can start the import
// by itself; at the end of an import that left no file out the medium can be ejected and its device
// stopped. The device probe, the eject and the stop run on a worker too (TDeviceRunner): the window
// keeps answering and says what it waits for.
#include "viewer/core/CopySettings.h"
#include "viewer/core/ImportPlan.h"
#include "viewer/core/ImportRun.h"
#include "viewer/frames/DeviceRunner.h"

#include <QDialog>
#include <QHash>
#include <QMessageBox>
#include <QTimer>
#include <functional>

class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TImportRunner;
struct TFolderChoice;

class TCopyFiles : public QDialog {
    Q_OBJECT
public:
    explicit TCopyFiles(QWidget* parent = nullptr);
    ~TCopyFiles() override;

    // Set by the caller before the window is shown: the source and destination (empty: the last
    // source and the standard destination) and the countdown in seconds (0: none).
    void SetCallerSource(const QString& folder) { m_callerSource = folder; }
    void SetCallerDestination(const QString& folder) { m_callerDestination = folder; }
    void SetCountdown(int seconds) { m_countdown = seconds; }

    QString Source() const;
    void SetSource(const QString& folder);
    QString Destination() const { return m_destination; }
    void SetDestination(const QString& folder);
    // "中止" is shown: a countdown or an import is running.
    bool StopShown() const;
    // An import is running.
    bool Busy() const;
    // A device job (probe, eject or stop) is running.
    bool DeviceBusy() const;
    // The device calls (udisks2's unless a test puts in its own); set before the window is shown.
    void SetDeviceLayer(TDeviceLayer layer);
    int RowCount() const;
    QString StatusText() const;
    const TImportPlan& Plan() const { return m_plan; }

    bool ReadSettingClick();
    void RefleshClick();
    void DoCopy();
    void ToolButton5Click();  // 中止
    void ToolButton8Click();  // イジェクト
    void ToolButton9Click();  // 取り外し
    void ToolButton10Click(); // 設定
    void SpeedButton1Click(); // the source's 参照
    void SpeedButton2Click(); // the destination's 参照
    void SelectAllClick();
    void N1Click();

    QTreeWidget* FileList = nullptr;

    // The window's questions (returns the button chosen), the summary of an import that went wrong,
    // the folder picker (caption, title, start, whether its default box may be checked) and the
    // settings dialog (with Cancel disabled when asked; true after OK). Tests replace them.
    std::function<int(const QString& caption, const QString& text, QMessageBox::StandardButtons buttons)> Ask;
    std::function<void(const QString& caption, const TBatchSummary& summary)> ShowSummary;
    std::function<TFolderChoice(const QString& caption, const QString& title, const QString& start, bool withDefault)>
        AskFolder;
    std::function<bool(bool cancelDisabled)> RunSetup;

signals:
    // An import has ended (also an aborted one).
    void ImportEnded(bool success);

protected:
    void showEvent(QShowEvent* e) override; // FormShow
    void done(int result) override;         // FormClose (also Escape and the close box)

private:
    void timTimer();
    void SetStatus(const QString& text, bool error = false);
    void EnableControls(bool on);
    void FillList();
    void CheckAll(bool checked);
    void Rebuild(const QString& note, bool noteIsError);
    void BuildList();
    void RestoreControls();
    void ShowJob(int job);
    void ImportStatus(int job, TImportStatus status, const QString& message);
    void ImportFinished(const TImportReport& report);
    void RequestDevice(const QString& status, const QString& failure, bool eject, bool stop);
    void StartDeviceJob(bool eject, bool stop);
    void DeviceStep(TDeviceStep step, int attempt);
    void DeviceFinished(const TDeviceReport& report);
    QTreeWidgetItem* RowItem(int row) const;

    TCopySettings m_settings;
    TImportPlan m_plan;
    TImportRequest m_request;
    std::vector<int> m_jobRows; // the plan's row of each job of the running import
    QString m_callerSource, m_callerDestination, m_destination;
    int m_countdown = 0;
    bool m_used = false; // an import ran on the list: it must be built anew
    int m_started = 0, m_settled = 0; // jobs of the running import started; the first not ended
    std::vector<bool> m_ended;        // each job of the running import that has ended
    int m_endedCount = 0;
    QHash<QString, bool> m_keptChecks; // the user's check marks by source path, for the next list
    QTimer m_tim;
    TImportRunner* m_runner = nullptr;
    TDeviceRunner* m_devices = nullptr;
    TVolume m_volume;       // the removable volume of the source at the last list build (Root "" for none)
    QString m_drive;        // the drive the last probe found
    bool m_canStop = false; // and whether it can be stopped
    bool m_probing = false; // the list waits for the probe
    bool m_closing = false; // the window closes once its worker is done
    QString m_note;         // a device's outcome, shown in front of the next list's status
    bool m_noteIsError = false;

    QAction* DoCopyB = nullptr;
    QAction* Reflesh = nullptr;
    QAction* EjectButton = nullptr;
    QAction* RemoveButton = nullptr;
    QAction* SetupButton = nullptr;
    QAction* StopButton = nullptr;
    QComboBox* SourceCombo = nullptr;
    QPushButton* BrowseSourceButton = nullptr;
    QPushButton* BrowseTargetButton = nullptr;
    QPushButton* DestFolLabel = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QMenu* m_popup = nullptr;
    QList<QAction*> m_popupItems; // 実行(&S), 更新(&F), すべて選択(&A), すべて解除(&U)
};
