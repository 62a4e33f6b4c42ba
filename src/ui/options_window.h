#pragma once

#include "control/options_dialog.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace morvane {

class IUserPrompt;
class TfrmPassword;

// The options window: four tabs over TOptionsDialog, which holds every rule.
class TfrmOptions final : public QDialog, public IOptionsWindow {
    Q_OBJECT
public:
    explicit TfrmOptions(IUserPrompt& prompt, QWidget* parent = nullptr);

    // Fills the controls from the dialog's fields, runs modally, and stores the controls back on OK.
    void ShowOptions(TOptionsDialog& dialog) override;

    QTabWidget* Tabs = nullptr;
    // General
    QCheckBox* runAtLogonBox = nullptr;
    QCheckBox* oneJobAtATimeBox = nullptr;
    QCheckBox* blockSleepBox = nullptr;
    QCheckBox* passwordProtectionBox = nullptr;
    QPushButton* setPasswordButton = nullptr;
    QLabel* passwordStatusLabel = nullptr;
    QLabel* priorityLabel = nullptr;
    QComboBox* priorityCombo = nullptr;
    QLabel* tempPathLabel = nullptr;
    QLineEdit* tempPathEdit = nullptr;
    QPushButton* chooseTempPathButton = nullptr;
    // Logging
    QLabel* logsPerJobLabel = nullptr;
    QSpinBox* logsPerJobSpin = nullptr;
    QLabel* historyLinesLabel = nullptr;
    QSpinBox* historyLinesSpin = nullptr;
    QLabel* eventsLinesLabel = nullptr;
    QSpinBox* eventsLinesSpin = nullptr;
    QCheckBox* dontLogInternalFilesBox = nullptr;
    QLabel* logPathLabel = nullptr;
    QLineEdit* logPathEdit = nullptr;
    QPushButton* chooseLogPathButton = nullptr;
    // Backup
    QCheckBox* deleteCancelledBackupBox = nullptr;
    QCheckBox* preventWritingBox = nullptr;
    QCheckBox* noBufferingBox = nullptr;
    QLabel* destinationUnavailableLabel = nullptr;
    QLabel* retryLabel = nullptr;
    QSpinBox* retryTimesSpin = nullptr;
    QLabel* timesLabel = nullptr;
    QLabel* delayLabel = nullptr;
    QSpinBox* delaySpin = nullptr;
    QLabel* secondsLabel = nullptr;
    QLabel* thenLabel = nullptr;
    QComboBox* cmbThen = nullptr;
    // Exclusions
    QLabel* lbDirectories = nullptr;
    QPlainTextEdit* memoDirectories = nullptr;
    QCheckBox* skipHiddenFilesBox = nullptr;
    QCheckBox* skipLockedFilesBox = nullptr;

    QPushButton* btDone = nullptr;
    QPushButton* btCancel = nullptr;
    TfrmPassword* PasswordWindow = nullptr;

protected:
    void reject() override;

private:
    QLabel* AddHeader(QWidget* page);
    QWidget* CreateGeneralTab();
    QWidget* CreateLoggingTab();
    QWidget* CreateBackupTab();
    QWidget* CreateExclusionsTab();
    void Translate();
    void LoadControls();
    void StoreControls();
    void ApplyPasswordEnabling();

    TOptionsDialog* dialog_ = nullptr;
    QList<QLabel*> headers_;
};

} // namespace morvane
