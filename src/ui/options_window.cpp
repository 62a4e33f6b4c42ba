#include "ui/options_window.h"

#include "i18n/translation.h"
#include "ui/screen_fit.h"
#include "ui/wizard/wizard_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <limits>

namespace morvane {

namespace {

QSpinBox* UnboundedSpinBox(QWidget* parent, const char* name) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    box->setMinimumWidth(90);
    return box;
}

template <typename Widget> Widget* Named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Keeps a combo box's choice while its items are replaced by translated ones.
void RefillCombo(QComboBox* box, const QStringList& items) {
    const int index = box->currentIndex();
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(index);
}

} // namespace

QLabel* TfrmOptions::AddHeader(QWidget* page) {
    auto* header = new QLabel(page);
    QFont font = header->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    header->setFont(font);
    headers_.append(header);
    return header;
}

TfrmOptions::TfrmOptions(IUserPrompt& prompt, QWidget* parent)
    : QDialog(parent), PasswordWindow(new TfrmPassword(prompt, this)) {
    setObjectName(QStringLiteral("frmOptions"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    Tabs = Named(new QTabWidget(this), "Tabs");
    Tabs->addTab(CreateGeneralTab(), QString());
    Tabs->addTab(CreateLoggingTab(), QString());
    Tabs->addTab(CreateBackupTab(), QString());
    Tabs->addTab(CreateExclusionsTab(), QString());

    btDone = Named(new QPushButton(this), "btDone");
    btCancel = Named(new QPushButton(this), "btCancel");
    btDone->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btDone);
    buttons->addWidget(btCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Tabs, 1);
    layout->addLayout(buttons);

    connect(btDone, &QPushButton::clicked, this, [this] {
        if (!dialog_)
            return;
        StoreControls();
        dialog_->Ok();
    });
    connect(btCancel, &QPushButton::clicked, this, &TfrmOptions::reject);
    connect(passwordProtectionBox, &QCheckBox::toggled, this, [this](bool checked) {
        if (dialog_)
            dialog_->Fields.ProtectByPassword = checked;
        ApplyPasswordEnabling();
    });
    connect(setPasswordButton, &QPushButton::clicked, this, [this] {
        if (!dialog_)
            return;
        PasswordWindow->ChangePassword(dialog_->ProtectionPassword);
        passwordStatusLabel->setText(dialog_->PasswordStatusText());
    });
    connect(chooseTempPathButton, &QPushButton::clicked, this, [this] {
        if (dialog_ && dialog_->ChooseTempFolder())
            tempPathEdit->setText(dialog_->Fields.PathForTempFiles);
    });
    connect(chooseLogPathButton, &QPushButton::clicked, this, [this] {
        if (dialog_ && dialog_->ChooseLogFolder())
            logPathEdit->setText(dialog_->Fields.PathForLogFiles);
    });
}

QWidget* TfrmOptions::CreateGeneralTab() {
    auto* page = Named(new QWidget, "tsGeneral");
    runAtLogonBox = Named(new QCheckBox(page), "runAtLogonBox");
    oneJobAtATimeBox = Named(new QCheckBox(page), "oneJobAtATimeBox");
    blockSleepBox = Named(new QCheckBox(page), "blockSleepBox");
    passwordProtectionBox = Named(new QCheckBox(page), "passwordProtectionBox");
    setPasswordButton = Named(new QPushButton(page), "setPasswordButton");
    passwordStatusLabel = Named(new QLabel(page), "passwordStatusLabel");
    priorityLabel = Named(new QLabel(page), "priorityLabel");
    priorityCombo = Named(new QComboBox(page), "priorityCombo");
    tempPathLabel = Named(new QLabel(page), "tempPathLabel");
    tempPathEdit = Named(new QLineEdit(page), "tempPathEdit");
    chooseTempPathButton = Named(new QPushButton(page), "chooseTempPathButton");
    tempPathLabel->setBuddy(tempPathEdit);
    priorityLabel->setBuddy(priorityCombo);
    // The priority is kept and applied, but not offered here.
    priorityLabel->hide();
    priorityCombo->hide();

    QLabel* header = AddHeader(page);
    auto* password = new QHBoxLayout;
    // Under the protection box's text, to show that it belongs to it.
    password->addSpacing(24);
    password->addWidget(setPasswordButton);
    password->addWidget(passwordStatusLabel, 1);
    auto* priority = new QHBoxLayout;
    priority->addWidget(priorityLabel);
    priority->addWidget(priorityCombo);
    priority->addStretch(1);
    auto* path = new QHBoxLayout;
    path->addWidget(tempPathEdit, 1);
    path->addWidget(chooseTempPathButton);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(header);
    layout->addSpacing(6);
    layout->addWidget(runAtLogonBox);
    layout->addWidget(oneJobAtATimeBox);
    layout->addWidget(blockSleepBox);
    layout->addWidget(passwordProtectionBox);
    layout->addLayout(password);
    layout->addLayout(priority);
    layout->addSpacing(10);
    layout->addWidget(tempPathLabel);
    layout->addLayout(path);
    layout->addStretch(1);
    return page;
}

QWidget* TfrmOptions::CreateLoggingTab() {
    auto* page = Named(new QWidget, "tsLogging");
    logsPerJobLabel = Named(new QLabel(page), "logsPerJobLabel");
    logsPerJobSpin = UnboundedSpinBox(page, "logsPerJobSpin");
    historyLinesLabel = Named(new QLabel(page), "historyLinesLabel");
    historyLinesSpin = UnboundedSpinBox(page, "historyLinesSpin");
    eventsLinesLabel = Named(new QLabel(page), "eventsLinesLabel");
    eventsLinesSpin = UnboundedSpinBox(page, "eventsLinesSpin");
    dontLogInternalFilesBox = Named(new QCheckBox(page), "dontLogInternalFilesBox");
    logPathLabel = Named(new QLabel(page), "logPathLabel");
    logPathEdit = Named(new QLineEdit(page), "logPathEdit");
    chooseLogPathButton = Named(new QPushButton(page), "chooseLogPathButton");
    logsPerJobLabel->setBuddy(logsPerJobSpin);
    historyLinesLabel->setBuddy(historyLinesSpin);
    eventsLinesLabel->setBuddy(eventsLinesSpin);
    logPathLabel->setBuddy(logPathEdit);

    QLabel* header = AddHeader(page);
    auto* numbers = new QGridLayout;
    numbers->addWidget(logsPerJobLabel, 0, 0);
    numbers->addWidget(logsPerJobSpin, 0, 1);
    numbers->addWidget(historyLinesLabel, 1, 0);
    numbers->addWidget(historyLinesSpin, 1, 1);
    numbers->addWidget(eventsLinesLabel, 2, 0);
    numbers->addWidget(eventsLinesSpin, 2, 1);
    numbers->setColumnStretch(2, 1);
    auto* path = new QHBoxLayout;
    path->addWidget(logPathEdit, 1);
    path->addWidget(chooseLogPathButton);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(header);
    layout->addSpacing(6);
    layout->addLayout(numbers);
    layout->addWidget(dontLogInternalFilesBox);
    layout->addSpacing(10);
    layout->addWidget(logPathLabel);
    layout->addLayout(path);
    layout->addStretch(1);
    return page;
}

QWidget* TfrmOptions::CreateBackupTab() {
    auto* page = Named(new QWidget, "tsBackup");
    deleteCancelledBackupBox = Named(new QCheckBox(page), "deleteCancelledBackupBox");
    preventWritingBox = Named(new QCheckBox(page), "preventWritingBox");
    noBufferingBox = Named(new QCheckBox(page), "noBufferingBox");
    destinationUnavailableLabel = Named(new QLabel(page), "destinationUnavailableLabel");
    retryLabel = Named(new QLabel(page), "retryLabel");
    retryTimesSpin = UnboundedSpinBox(page, "retryTimesSpin");
    timesLabel = Named(new QLabel(page), "timesLabel");
    delayLabel = Named(new QLabel(page), "delayLabel");
    delaySpin = UnboundedSpinBox(page, "delaySpin");
    secondsLabel = Named(new QLabel(page), "secondsLabel");
    thenLabel = Named(new QLabel(page), "thenLabel");
    cmbThen = Named(new QComboBox(page), "cmbThen");
    retryLabel->setBuddy(retryTimesSpin);
    delayLabel->setBuddy(delaySpin);
    thenLabel->setBuddy(cmbThen);

    QLabel* header = AddHeader(page);
    // The three answers to "if destination is not available", indented under it.
    auto* grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, 16);
    grid->addWidget(retryLabel, 0, 1);
    grid->addWidget(retryTimesSpin, 0, 2);
    grid->addWidget(timesLabel, 0, 3);
    grid->addWidget(delayLabel, 1, 1);
    grid->addWidget(delaySpin, 1, 2);
    grid->addWidget(secondsLabel, 1, 3);
    grid->addWidget(thenLabel, 2, 1);
    grid->addWidget(cmbThen, 2, 2, 1, 3, Qt::AlignLeft);
    grid->setColumnStretch(4, 1);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(header);
    layout->addSpacing(6);
    layout->addWidget(deleteCancelledBackupBox);
    layout->addWidget(preventWritingBox);
    layout->addWidget(noBufferingBox);
    // No program here can be kept from writing a file while it is read: the box is not offered,
    // its stored value is kept as it is.
    preventWritingBox->hide();
    layout->addSpacing(10);
    layout->addWidget(destinationUnavailableLabel);
    layout->addLayout(grid);
    layout->addStretch(1);
    return page;
}

QWidget* TfrmOptions::CreateExclusionsTab() {
    auto* page = Named(new QWidget, "tsExclusions");
    lbDirectories = Named(new QLabel(page), "lbDirectories");
    memoDirectories = Named(new QPlainTextEdit(page), "memoDirectories");
    skipHiddenFilesBox = Named(new QCheckBox(page), "skipHiddenFilesBox");
    skipLockedFilesBox = Named(new QCheckBox(page), "skipLockedFilesBox");
    memoDirectories->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoDirectories->setTabChangesFocus(true);
    memoDirectories->setMinimumHeight(150);
    lbDirectories->setBuddy(memoDirectories);

    QLabel* header = AddHeader(page);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(header);
    layout->addSpacing(6);
    layout->addWidget(lbDirectories);
    layout->addWidget(memoDirectories, 1);
    layout->addWidget(skipHiddenFilesBox);
    layout->addWidget(skipLockedFilesBox);
    // Files are not locked against reading here, so there is nothing to skip: the box is not
    // offered, its stored value is kept as it is.
    skipLockedFilesBox->hide();
    return page;
}

void TfrmOptions::Translate() {
    setWindowTitle(morvane::Translate(QStringLiteral("Options")));
    Tabs->setTabText(0, morvane::Translate(QStringLiteral("General")));
    Tabs->setTabText(1, morvane::Translate(QStringLiteral("Logging")));
    Tabs->setTabText(2, morvane::Translate(QStringLiteral("Backup ")));
    Tabs->setTabText(3, morvane::Translate(QStringLiteral("Exclusions")));
    const QString headers[] = {
        morvane::Translate(QStringLiteral("General Options")),
        morvane::Translate(QStringLiteral("Logging Options")),
        morvane::Translate(QStringLiteral("Backup Options")),
        morvane::Translate(QStringLiteral("Exclusions")),
    };
    for (int i = 0; i < headers_.size(); ++i)
        headers_[i]->setText(headers[i]);

    runAtLogonBox->setText(morvane::Translate(QStringLiteral("Run the program at user logon")));
    oneJobAtATimeBox->setText(morvane::Translate(QStringLiteral("Run only one job at a time")));
    blockSleepBox->setText(morvane::Translate(
        QStringLiteral("Block sleep mode if some job is scheduled for today or tomorrow")));
    passwordProtectionBox->setText(
        morvane::Translate(QStringLiteral("Protect configuration from unwanted changes with a password")));
    setPasswordButton->setText(morvane::Translate(QStringLiteral("Set Password")) + QStringLiteral("..."));
    priorityLabel->setText(morvane::Translate(QStringLiteral("Process priority:")));
    RefillCombo(priorityCombo,
                {morvane::Translate(QStringLiteral("Idle")), morvane::Translate(QStringLiteral("Normal")),
                 morvane::Translate(QStringLiteral("High")), morvane::Translate(QStringLiteral("Realtime"))});
    tempPathLabel->setText(morvane::Translate(QStringLiteral("Path for temporary files:")));
    chooseTempPathButton->setText(morvane::Translate(QStringLiteral("Select...")));

    logsPerJobLabel->setText(
        morvane::Translate(QStringLiteral("Number of log files to keep for each backup job:")));
    historyLinesLabel->setText(
        morvane::Translate(QStringLiteral("Number of lines to keep in the history file:")));
    eventsLinesLabel->setText(
        morvane::Translate(QStringLiteral("Number of lines to keep in the Events Log:")));
    dontLogInternalFilesBox->setText(TOptionsDialog::InternalFilesCaption());
    logPathLabel->setText(morvane::Translate(QStringLiteral("Path for log files:")));
    chooseLogPathButton->setText(morvane::Translate(QStringLiteral("Select...")));

    deleteCancelledBackupBox->setText(
        morvane::Translate(QStringLiteral("Delete a previous backup if it was canceled")));
    preventWritingBox->setText(morvane::Translate(
        QStringLiteral("Prevent other applications from writing files during ZIP compression")));
    noBufferingBox->setText(morvane::Translate(
        QStringLiteral("Do not use buffering for file copy operations (suitable for very large files)")));
    destinationUnavailableLabel->setText(
        morvane::Translate(QStringLiteral("If destination is not available,")));
    retryLabel->setText(morvane::Translate(QStringLiteral("Retry")));
    timesLabel->setText(morvane::Translate(QStringLiteral("times")));
    delayLabel->setText(morvane::Translate(QStringLiteral("Delay between attempts:")));
    secondsLabel->setText(morvane::Translate(QStringLiteral("seconds")));
    thenLabel->setText(morvane::Translate(QStringLiteral("Then:")));
    RefillCombo(cmbThen, {morvane::Translate(QStringLiteral("Cancel the job")),
                          morvane::Translate(QStringLiteral("Pause and wait for your action"))});

    lbDirectories->setText(morvane::Translate(QStringLiteral("Exclude Folder")) + u':');
    skipHiddenFilesBox->setText(
        morvane::Translate(QStringLiteral("Skip hidden files (names starting with a dot)")));
    skipLockedFilesBox->setText(morvane::Translate(QStringLiteral("Skip locked/in-use files")));

    btDone->setText(morvane::Translate(QStringLiteral("OK")));
    btCancel->setText(morvane::Translate(QStringLiteral("Cancel")));
}

void TfrmOptions::LoadControls() {
    const TOptionsFields& f = dialog_->Fields;
    runAtLogonBox->setChecked(f.RunProgramAtLogon);
    oneJobAtATimeBox->setChecked(f.RunOnlyOneJobAtATime);
    blockSleepBox->setChecked(f.BlockSleepMode);
    passwordProtectionBox->setChecked(f.ProtectByPassword);
    priorityCombo->setCurrentIndex(
        f.ProcessPriority >= 0 && f.ProcessPriority < priorityCombo->count() ? f.ProcessPriority : -1);
    tempPathEdit->setText(f.PathForTempFiles);
    logsPerJobSpin->setValue(f.LogsPerJob);
    historyLinesSpin->setValue(f.LinesInHistory);
    eventsLinesSpin->setValue(f.LinesInEventsLog);
    dontLogInternalFilesBox->setChecked(f.DontLogCopyingInternalFiles);
    logPathEdit->setText(f.PathForLogFiles);
    deleteCancelledBackupBox->setChecked(f.RemovePreviousBackupIfCancelled);
    preventWritingBox->setChecked(f.PreventOtherAppsFromWriting);
    noBufferingBox->setChecked(f.DontUseBuffering);
    retryTimesSpin->setValue(f.RetryTimes);
    delaySpin->setValue(f.DelaySeconds);
    cmbThen->setCurrentIndex(f.Then == 0 || f.Then == 1 ? f.Then : -1);
    memoDirectories->setPlainText(f.ExcludedFolders);
    skipHiddenFilesBox->setChecked(f.SkipHiddenSystemFiles);
    skipLockedFilesBox->setChecked(f.SkipLockedFiles);
    passwordStatusLabel->setText(dialog_->PasswordStatusText());
    ApplyPasswordEnabling();
}

void TfrmOptions::StoreControls() {
    TOptionsFields& f = dialog_->Fields;
    f.RunProgramAtLogon = runAtLogonBox->isChecked();
    f.RunOnlyOneJobAtATime = oneJobAtATimeBox->isChecked();
    f.BlockSleepMode = blockSleepBox->isChecked();
    f.ProtectByPassword = passwordProtectionBox->isChecked();
    // The priority's control is not offered, so its value stays as loaded.
    f.PathForTempFiles = tempPathEdit->text();
    f.LogsPerJob = logsPerJobSpin->value();
    f.LinesInHistory = historyLinesSpin->value();
    f.LinesInEventsLog = eventsLinesSpin->value();
    f.DontLogCopyingInternalFiles = dontLogInternalFilesBox->isChecked();
    f.PathForLogFiles = logPathEdit->text();
    f.RemovePreviousBackupIfCancelled = deleteCancelledBackupBox->isChecked();
    f.PreventOtherAppsFromWriting = preventWritingBox->isChecked();
    f.DontUseBuffering = noBufferingBox->isChecked();
    f.RetryTimes = retryTimesSpin->value();
    f.DelaySeconds = delaySpin->value();
    // A value no item stands for stays as it was.
    if (cmbThen->currentIndex() >= 0)
        f.Then = cmbThen->currentIndex();
    f.ExcludedFolders = memoDirectories->toPlainText();
    f.SkipHiddenSystemFiles = skipHiddenFilesBox->isChecked();
    f.SkipLockedFiles = skipLockedFilesBox->isChecked();
}

void TfrmOptions::ApplyPasswordEnabling() {
    const bool enabled = dialog_ ? dialog_->PasswordControlsEnabled() : passwordProtectionBox->isChecked();
    setPasswordButton->setEnabled(enabled);
    passwordStatusLabel->setEnabled(enabled);
}

void TfrmOptions::ShowOptions(TOptionsDialog& dialog) {
    dialog_ = &dialog;
    const QMetaObject::Connection accepted =
        connect(&dialog, &TOptionsDialog::Accepted, this, &QDialog::accept);
    const QMetaObject::Connection checking =
        connect(&dialog, &TOptionsDialog::CheckingChanged, this, [this](bool busy) {
            Tabs->setEnabled(!busy);
            btDone->setEnabled(!busy);
        });
    Translate();
    LoadControls();
    Tabs->setEnabled(true);
    btDone->setEnabled(true);
    // Sized to the longest caption of the current language, with some room to spare.
    const QSize hint = sizeHint();
    resize(qMax(hint.width() + 40, 560), qMax(hint.height() + 20, 400));
    FitToScreen(*this);
    exec();
    dialog.Cancel();
    disconnect(accepted);
    disconnect(checking);
    Tabs->setCurrentIndex(0);
    dialog_ = nullptr;
}

void TfrmOptions::reject() {
    if (dialog_)
        dialog_->Cancel();
    QDialog::reject();
}

} // namespace morvane
