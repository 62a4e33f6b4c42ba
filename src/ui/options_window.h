/*
 * Declares a Qt dialog that callers can drive through the IOptionsWindow interface, without
 * handling widgets themselves. Each tab has its own creating method that returns the page as a
 * QWidget. The controls are kept as pointers in members because the methods that translate, load
 * and store work on them outside the method that built them.
 */
#pragma once

#include "control/options_dialog.h"

#include <QDialog>

// Forward declarations are enough because the class holds just pointers to these types; code that
// calls their methods has to include the Qt headers itself.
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
class TPasswordDialog;

// The options window: four tabs over TOptionsDialog, which holds every rule.
class TOptionsWindow final : public QDialog, public IOptionsWindow {
    Q_OBJECT
public:
    explicit TOptionsWindow(IUserPrompt& prompt, QWidget* parent = nullptr);

    // Fills the controls from the dialog's fields, runs modally, and stores the controls back on OK.
    void ShowOptions(TOptionsDialog& dialog) override;

protected:
    // QDialog sends Escape and the window's close button here too, so the override also covers
    // leaving without a button of the form.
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

    // A pointer and not a reference, since the dialog arrives with ShowOptions and not with the
    // constructor. It is null until assigned, so code that reads it needs a dialog first.
    TOptionsDialog* dialog_ = nullptr;
    QList<QLabel*> headers_;

    // The null initialisers give the control pointers a defined value until the controls are
    // created.
    QTabWidget* tabs_ = nullptr;
    // General
    QCheckBox* runAtLogonBox_ = nullptr;
    QCheckBox* oneJobAtATimeBox_ = nullptr;
    QCheckBox* blockSleepBox_ = nullptr;
    QCheckBox* passwordProtectionBox_ = nullptr;
    QPushButton* setPasswordButton_ = nullptr;
    QLabel* passwordStatusLabel_ = nullptr;
    QLabel* priorityLabel_ = nullptr;
    QComboBox* priorityCombo_ = nullptr;
    QLabel* tempPathLabel_ = nullptr;
    QLineEdit* tempPathEdit_ = nullptr;
    QPushButton* chooseTempPathButton_ = nullptr;
    // Logging
    QLabel* logsPerJobLabel_ = nullptr;
    QSpinBox* logsPerJobSpin_ = nullptr;
    QLabel* historyLinesLabel_ = nullptr;
    QSpinBox* historyLinesSpin_ = nullptr;
    QLabel* eventsLinesLabel_ = nullptr;
    QSpinBox* eventsLinesSpin_ = nullptr;
    QCheckBox* dontLogInternalFilesBox_ = nullptr;
    QLabel* logPathLabel_ = nullptr;
    QLineEdit* logPathEdit_ = nullptr;
    QPushButton* chooseLogPathButton_ = nullptr;
    // Backup
    QCheckBox* deleteCancelledBackupBox_ = nullptr;
    QCheckBox* preventWritingBox_ = nullptr;
    QCheckBox* noBufferingBox_ = nullptr;
    QLabel* destinationUnavailableLabel_ = nullptr;
    QLabel* retryLabel_ = nullptr;
    QSpinBox* retryTimesSpin_ = nullptr;
    QLabel* timesLabel_ = nullptr;
    QLabel* delayLabel_ = nullptr;
    QSpinBox* delaySpin_ = nullptr;
    QLabel* secondsLabel_ = nullptr;
    QLabel* afterRetriesLabel_ = nullptr;
    QComboBox* afterRetriesBox_ = nullptr;
    // Exclusions
    QLabel* foldersLabel_ = nullptr;
    QPlainTextEdit* foldersView_ = nullptr;
    QCheckBox* skipHiddenFilesBox_ = nullptr;
    QCheckBox* skipLockedFilesBox_ = nullptr;

    QPushButton* doneButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    TPasswordDialog* passwordWindow_ = nullptr;
};

} // namespace morvane
