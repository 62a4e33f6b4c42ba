#pragma once

#include "control/job_wizard.h"
#include "control/job_wizard_commands.h"
#include "control/off_thread.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QTreeView;

namespace morvane {

class IUserPrompt;
class TNetworkBox;
class TSchedulePage;
class TSourceTreeModel;
class TListViewerWindow;

// The Back, Next, Save (with Save && Run) and Cancel row both wizards share, with the page stack.
class TWizardWindow : public QDialog {
    Q_OBJECT
public:
    TWizardWindow(IUserPrompt& prompt, QWidget* parent);

protected:
    void TranslateButtons();
    // Enables the buttons for the page; they stay disabled while a disk lookup is out.
    void ShowPage(const TWizardPages& pages, const QStringList& headings);
    // Shows the window modally; lookups still out when it closes are forgotten.
    void ShowModal();
    // Runs a disk lookup of this showing on a worker: Back, Next and Save wait for it, and
    // `done(result)` runs when it is back, unless the window has closed meanwhile.
    template <class Work, class Done> void LookUp(Work work, Done done) {
        ++lookups_;
        HoldButtons();
        offThread_->Start(std::move(work),
                          [this, showing = showing_, done = std::move(done)](auto result) mutable {
                              if (showing != showing_)
                                  return;
                              --lookups_;
                              done(std::move(result));
                          });
    }
    virtual void NextClicked() = 0;
    virtual void SaveClicked(TWizardResult result) = 0;

    QLabel* headingLabel_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QToolButton* saveButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QAction* saveOnlyAction_ = nullptr;
    QAction* saveAndRunAction_ = nullptr;
    IUserPrompt& prompt_;

private:
    void HoldButtons();
    TOffThreadCalls* offThread_;
    int lookups_ = 0;
    quint64 showing_ = 0;
};

// The files-and-folders job wizard.
class TFilesWizardWindow final : public TWizardWindow {
    Q_OBJECT
public:
    TFilesWizardWindow(IUserPrompt& prompt, QWidget* parent = nullptr);
    // Shows the fields of `wizard` and runs the window until it closes.
    void Run(TFilesWizard& wizard, const QString& title);

private:
    void NextClicked() override;
    void MoveOn(std::optional<bool> folderExists);
    void SaveClicked(TWizardResult result) override;
    void Translate();
    void Load();
    void Store();
    void ApplyEnabling();
    void UpdateListLink();
    void Refresh();

    TFilesWizard* wizard_ = nullptr;
    QList<QLabel*> methodCaptions_;
    TSourceTreeModel* sourceTree_ = nullptr;
    QTreeView* sourcesView_ = nullptr;
    QLabel* viewAsListLabel_ = nullptr;
    QCheckBox* showHiddenBox_ = nullptr;
    QComboBox* filterBox_ = nullptr;
    QLineEdit* extensionsEdit_ = nullptr;
    QRadioButton* externalDiskButton_ = nullptr;
    QLineEdit* externalPathEdit_ = nullptr;
    QPushButton* chooseExternalButton_ = nullptr;
    QRadioButton* networkButton_ = nullptr;
    TNetworkBox* networkBox_ = nullptr;
    QRadioButton* mirrorButton_ = nullptr;
    QRadioButton* fullButton_ = nullptr;
    QRadioButton* incrementalButton_ = nullptr;
    QSpinBox* fullEverySpin_ = nullptr;
    QSpinBox* keepSpin_ = nullptr;
    QCheckBox* removeOldFirstBox_ = nullptr;
    TSchedulePage* schedulePage_ = nullptr;
    TListViewerWindow* listViewer_ = nullptr;
};

// The drive-image job wizard.
class TImageWizardWindow final : public TWizardWindow {
    Q_OBJECT
public:
    TImageWizardWindow(IUserPrompt& prompt, QWidget* parent = nullptr);
    void Run(TImageWizard& wizard, const QString& title);

private:
    void NextClicked() override;
    void SaveClicked(TWizardResult result) override;
    void Translate();
    void Load();
    void ShowVolumes(const QList<TVolumeEntry>& volumes);
    void Store();
    void ApplyEnabling();
    void Refresh();

    TImageWizard* wizard_ = nullptr;
    QListWidget* drivesList_ = nullptr;
    QRadioButton* diskButton_ = nullptr;
    QComboBox* diskBox_ = nullptr;
    QRadioButton* networkButton_ = nullptr;
    TNetworkBox* networkBox_ = nullptr;
    QCheckBox* keepVersionsBox_ = nullptr;
    QLineEdit* versionsEdit_ = nullptr;
    TSchedulePage* schedulePage_ = nullptr;
    bool volumesShown_ = false; // until then the lists are empty and the stored choices are kept
};

// The name and kind of a new job.
class TNewJobDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TNewJobDialog(QWidget* parent = nullptr);
    // Shows the dialog empty; OK takes only a name that `check` accepts.
    std::optional<IJobWizardWindows::TNewJobChoice> Ask(const IJobWizardWindows::TNameCheck& check);

private:
    void AcceptCheckedName();

    IJobWizardWindows::TNameCheck check_;
    QLineEdit* nameEdit_ = nullptr;
    QRadioButton* filesAndFoldersButton_ = nullptr;
    QRadioButton* driveImageButton_ = nullptr;
    QLabel* nameCaption_ = nullptr;
    QLabel* kindCaption_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

// The dialogs of the wizard commands, made once and reused.
class TWizardWindows final : public IJobWizardWindows {
public:
    explicit TWizardWindows(IUserPrompt& prompt, QWidget* parent);
    std::optional<TNewJobChoice> AskNewJob(const TNameCheck& check) override { return newJob_->Ask(check); }
    void ShowFilesWizard(TFilesWizard& wizard, const QString& title) override { files_->Run(wizard, title); }
    void ShowImageWizard(TImageWizard& wizard, const QString& title) override { image_->Run(wizard, title); }

private:
    TNewJobDialog* newJob_;
    TFilesWizardWindow* files_;
    TImageWizardWindow* image_;
};

} // namespace morvane
