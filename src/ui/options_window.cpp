/*
 * Edits the program's options in four tabs on behalf of a TOptionsDialog, which holds the values
 * and decides whether they are accepted. ShowOptions attaches such a dialog for one modal showing:
 * it translates the captions, loads the controls from the dialog's Fields, and runs until the
 * dialog emits Accepted or the user cancels. OK copies the controls back into Fields before asking
 * the dialog to finish. The widgets outlive each showing, while dialog_ is set only during one, so
 * handlers test it before use.
 */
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

// The full int range matters because QSpinBox starts with 0 to 99 and clamps what it is given: a
// stored 500 would be shown as 99, and StoreControls() would then write 99 back.
QSpinBox* UnboundedSpinBox(QWidget* parent, const char* name) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    box->setMinimumWidth(90);
    return box;
}

// Returns the widget it was given, with its own type, so that creating, naming and assigning fit
// into one expression.
template <typename Widget> Widget* Named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Keeps a combo box's choice while its items are replaced by translated ones.
void RefillCombo(QComboBox* box, const QStringList& items) {
    // Must be read before clear(), which resets the index to -1.
    const int index = box->currentIndex();
    box->clear();
    box->addItems(items);
    // At the first filling the saved index is -1. Setting it again undoes the selection of the
    // first item that addItems() makes in an empty box, so nothing is chosen until LoadControls()
    // chooses.
    box->setCurrentIndex(index);
}

} // namespace

// Each tab calls this once while it is being built. The header is appended to headers_, and
// Translate() finds its text by position, so the order of the calls has to match the order of the
// texts there.
QLabel* TOptionsWindow::AddHeader(QWidget* page) {
    auto* header = new QLabel(page);
    QFont font = header->font();
    font.setBold(true);
    // Scales the default size, so a 10 point font gives a header of 11.5 points.
    font.setPointSizeF(font.pointSizeF() * 1.15);
    header->setFont(font);
    headers_.append(header);
    return header;
}

TOptionsWindow::TOptionsWindow(IUserPrompt& prompt, QWidget* parent)
    : QDialog(parent), passwordWindow_(new TPasswordDialog(prompt, this)) {
    setObjectName(QStringLiteral("optionsWindow"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    tabs_ = Named(new QTabWidget(this), "tabs");
    // The order of these four calls fixes the tab indexes 0 to 3 and the order of headers_, both
    // of which Translate() relies on. A new or moved tab needs the same change there. The captions
    // stay empty until ShowOptions() translates them, and addTab() takes ownership of each page.
    tabs_->addTab(CreateGeneralTab(), QString());
    tabs_->addTab(CreateLoggingTab(), QString());
    tabs_->addTab(CreateBackupTab(), QString());
    tabs_->addTab(CreateExclusionsTab(), QString());

    doneButton_ = Named(new QPushButton(this), "doneButton");
    cancelButton_ = Named(new QPushButton(this), "cancelButton");
    doneButton_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(doneButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addLayout(buttons);

    // Does not close the window itself: that happens when the dialog emits Accepted, which
    // ShowOptions() connects to accept(). If the dialog does not accept, the window stays open
    // with the user's input.
    connect(doneButton_, &QPushButton::clicked, this, [this] {
        if (!dialog_)
            return;
        // Has to come before Ok(), so that Fields hold what the controls show when the dialog
        // looks at them.
        StoreControls();
        dialog_->Ok();
    });
    connect(cancelButton_, &QPushButton::clicked, this, &TOptionsWindow::reject);
    // Also fires when LoadControls() changes the box, which merely writes the loaded value back.
    // The field is updated first because ApplyPasswordEnabling() then asks the dialog about the
    // new state.
    connect(passwordProtectionBox_, &QCheckBox::toggled, this, [this](bool checked) {
        if (dialog_)
            dialog_->Fields.ProtectByPassword = checked;
        ApplyPasswordEnabling();
    });
    connect(setPasswordButton_, &QPushButton::clicked, this, [this] {
        if (!dialog_)
            return;
        passwordWindow_->ChangePassword(dialog_->ProtectionPassword);
        // Asked again after the password window returns, so that the label follows the dialog's
        // present password.
        passwordStatusLabel_->setText(dialog_->PasswordStatusText());
    });
    // On success the chosen folder is copied from Fields into the edit, because StoreControls()
    // later takes the path from the edit and would otherwise overwrite the choice with the old
    // text. On false the edit keeps its text.
    connect(chooseTempPathButton_, &QPushButton::clicked, this, [this] {
        if (dialog_ && dialog_->ChooseTempFolder())
            tempPathEdit_->setText(dialog_->Fields.PathForTempFiles);
    });
    // Works as the button for temporary files does: the edit must receive the new path, or OK
    // would store the previous one.
    connect(chooseLogPathButton_, &QPushButton::clicked, this, [this] {
        if (dialog_ && dialog_->ChooseLogFolder())
            logPathEdit_->setText(dialog_->Fields.PathForLogFiles);
    });
}

// The page is made without a parent, and its controls are children of the page, so they all pass
// to the tab widget together.
QWidget* TOptionsWindow::CreateGeneralTab() {
    auto* page = Named(new QWidget, "generalTab");
    runAtLogonBox_ = Named(new QCheckBox(page), "runAtLogonBox");
    oneJobAtATimeBox_ = Named(new QCheckBox(page), "oneJobAtATimeBox");
    blockSleepBox_ = Named(new QCheckBox(page), "blockSleepBox");
    passwordProtectionBox_ = Named(new QCheckBox(page), "passwordProtectionBox");
    setPasswordButton_ = Named(new QPushButton(page), "setPasswordButton");
    passwordStatusLabel_ = Named(new QLabel(page), "passwordStatusLabel");
    priorityLabel_ = Named(new QLabel(page), "priorityLabel");
    priorityCombo_ = Named(new QComboBox(page), "priorityCombo");
    tempPathLabel_ = Named(new QLabel(page), "tempPathLabel");
    tempPathEdit_ = Named(new QLineEdit(page), "tempPathEdit");
    chooseTempPathButton_ = Named(new QPushButton(page), "chooseTempPathButton");
    tempPathLabel_->setBuddy(tempPathEdit_);
    priorityLabel_->setBuddy(priorityCombo_);
    // The priority is kept and applied, but not offered here.
    priorityLabel_->hide();
    priorityCombo_->hide();

    QLabel* header = AddHeader(page);
    auto* password = new QHBoxLayout;
    // Under the protection box's text, to show that it belongs to it.
    password->addSpacing(24);
    password->addWidget(setPasswordButton_);
    password->addWidget(passwordStatusLabel_, 1);
    auto* priority = new QHBoxLayout;
    priority->addWidget(priorityLabel_);
    priority->addWidget(priorityCombo_);
    priority->addStretch(1);
    auto* path = new QHBoxLayout;
    path->addWidget(tempPathEdit_, 1);
    path->addWidget(chooseTempPathButton_);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(header);
    layout->addSpacing(6);
    layout->addWidget(runAtLogonBox_);
    layout->addWidget(oneJobAtATimeBox_);
    layout->addWidget(blockSleepBox_);
    layout->addWidget(passwordProtectionBox_);
    layout->addLayout(password);
    layout->addLayout(priority);
    layout->addSpacing(10);
    layout->addWidget(tempPathLabel_);
    layout->addLayout(path);
    layout->addStretch(1);
    return page;
}

QWidget* TOptionsWindow::CreateLoggingTab() {
    auto* page = Named(new QWidget, "loggingTab");
    logsPerJobLabel_ = Named(new QLabel(page), "logsPerJobLabel");
    logsPerJobSpin_ = UnboundedSpinBox(page, "logsPerJobSpin");
    historyLinesLabel_ = Named(new QLabel(page), "historyLinesLabel");
    historyLinesSpin_ = UnboundedSpinBox(page, "historyLinesSpin");
    eventsLinesLabel_ = Named(new QLabel(page), "eventsLinesLabel");
    eventsLinesSpin_ = UnboundedSpinBox(page, "eventsLinesSpin");
    dontLogInternalFilesBox_ = Named(new QCheckBox(page), "dontLogInternalFilesBox");
    logPathLabel_ = Named(new QLabel(page), "logPathLabel");
    logPathEdit_ = Named(new QLineEdit(page), "logPathEdit");
    chooseLogPathButton_ = Named(new QPushButton(page), "chooseLogPathButton");
    logsPerJobLabel_->setBuddy(logsPerJobSpin_);
    historyLinesLabel_->setBuddy(historyLinesSpin_);
    eventsLinesLabel_->setBuddy(eventsLinesSpin_);
    logPathLabel_->setBuddy(logPathEdit_);

    QLabel* header = AddHeader(page);
    auto* numbers = new QGridLayout;
    numbers->addWidget(logsPerJobLabel_, 0, 0);
    numbers->addWidget(logsPerJobSpin_, 0, 1);
    numbers->addWidget(historyLinesLabel_, 1, 0);
    numbers->addWidget(historyLinesSpin_, 1, 1);
    numbers->addWidget(eventsLinesLabel_, 2, 0);
    numbers->addWidget(eventsLinesSpin_, 2, 1);
    // An empty third column takes the spare width, which keeps the spin boxes next to their
    // captions when the window is widened.
    numbers->setColumnStretch(2, 1);
    auto* path = new QHBoxLayout;
    path->addWidget(logPathEdit_, 1);
    path->addWidget(chooseLogPathButton_);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(header);
    layout->addSpacing(6);
    layout->addLayout(numbers);
    layout->addWidget(dontLogInternalFilesBox_);
    layout->addSpacing(10);
    layout->addWidget(logPathLabel_);
    layout->addLayout(path);
    layout->addStretch(1);
    return page;
}

QWidget* TOptionsWindow::CreateBackupTab() {
    auto* page = Named(new QWidget, "backupTab");
    deleteCancelledBackupBox_ = Named(new QCheckBox(page), "deleteCancelledBackupBox");
    preventWritingBox_ = Named(new QCheckBox(page), "preventWritingBox");
    noBufferingBox_ = Named(new QCheckBox(page), "noBufferingBox");
    destinationUnavailableLabel_ = Named(new QLabel(page), "destinationUnavailableLabel");
    retryLabel_ = Named(new QLabel(page), "retryLabel");
    retryTimesSpin_ = UnboundedSpinBox(page, "retryTimesSpin");
    timesLabel_ = Named(new QLabel(page), "timesLabel");
    delayLabel_ = Named(new QLabel(page), "delayLabel");
    delaySpin_ = UnboundedSpinBox(page, "delaySpin");
    secondsLabel_ = Named(new QLabel(page), "secondsLabel");
    afterRetriesLabel_ = Named(new QLabel(page), "afterRetriesLabel");
    afterRetriesBox_ = Named(new QComboBox(page), "afterRetriesBox");
    retryLabel_->setBuddy(retryTimesSpin_);
    delayLabel_->setBuddy(delaySpin_);
    afterRetriesLabel_->setBuddy(afterRetriesBox_);

    QLabel* header = AddHeader(page);
    // The three answers to "if destination is not available", indented under it.
    auto* grid = new QGridLayout;
    // Column 0 holds no widget; its 16 pixels are the indent.
    grid->setColumnMinimumWidth(0, 16);
    grid->addWidget(retryLabel_, 0, 1);
    grid->addWidget(retryTimesSpin_, 0, 2);
    grid->addWidget(timesLabel_, 0, 3);
    grid->addWidget(delayLabel_, 1, 1);
    grid->addWidget(delaySpin_, 1, 2);
    grid->addWidget(secondsLabel_, 1, 3);
    grid->addWidget(afterRetriesLabel_, 2, 1);
    // The box spans columns 2 to 4, so a long translated item does not widen column 2, where the
    // two spin boxes stand. AlignLeft keeps it at its own width instead of stretching it over the
    // span.
    grid->addWidget(afterRetriesBox_, 2, 2, 1, 3, Qt::AlignLeft);
    grid->setColumnStretch(4, 1);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(header);
    layout->addSpacing(6);
    layout->addWidget(deleteCancelledBackupBox_);
    layout->addWidget(preventWritingBox_);
    layout->addWidget(noBufferingBox_);
    // No program here can be kept from writing a file while it is read: the box is not offered,
    // its stored value is kept as it is.
    preventWritingBox_->hide();
    layout->addSpacing(10);
    layout->addWidget(destinationUnavailableLabel_);
    layout->addLayout(grid);
    layout->addStretch(1);
    return page;
}

QWidget* TOptionsWindow::CreateExclusionsTab() {
    auto* page = Named(new QWidget, "exclusionsTab");
    foldersLabel_ = Named(new QLabel(page), "foldersLabel");
    foldersView_ = Named(new QPlainTextEdit(page), "foldersView");
    skipHiddenFilesBox_ = Named(new QCheckBox(page), "skipHiddenFilesBox");
    skipLockedFilesBox_ = Named(new QCheckBox(page), "skipLockedFilesBox");
    // Without wrapping, a long folder path stays on one line, so each line on the screen is one
    // line of the stored text.
    foldersView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the next control instead of putting a tab character into the folder list.
    foldersView_->setTabChangesFocus(true);
    foldersView_->setMinimumHeight(150);
    foldersLabel_->setBuddy(foldersView_);

    QLabel* header = AddHeader(page);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(header);
    layout->addSpacing(6);
    layout->addWidget(foldersLabel_);
    layout->addWidget(foldersView_, 1);
    layout->addWidget(skipHiddenFilesBox_);
    layout->addWidget(skipLockedFilesBox_);
    // Files are not locked against reading here, so there is nothing to skip: the box is not
    // offered, its stored value is kept as it is.
    skipLockedFilesBox_->hide();
    return page;
}

// Runs at every showing, so a changed interface language is picked up. It must run before
// LoadControls(), since it also fills the combo boxes whose items are selected there. Inside this
// class the plain name means this method, hence the morvane:: before each call of the free
// function.
void TOptionsWindow::Translate() {
    setWindowTitle(morvane::Translate(QStringLiteral("Options")));
    tabs_->setTabText(0, morvane::Translate(QStringLiteral("General")));
    tabs_->setTabText(1, morvane::Translate(QStringLiteral("Logging")));
    tabs_->setTabText(2, morvane::Translate(QStringLiteral("Backup ")));
    tabs_->setTabText(3, morvane::Translate(QStringLiteral("Exclusions")));
    const QString headers[] = {
        morvane::Translate(QStringLiteral("General Options")),
        morvane::Translate(QStringLiteral("Logging Options")),
        morvane::Translate(QStringLiteral("Backup Options")),
        morvane::Translate(QStringLiteral("Exclusions")),
    };
    // Pairs headers and texts by index. The array has four entries, one for each tab, so a further
    // AddHeader() call needs a further text here or the loop reads past the end.
    for (int i = 0; i < headers_.size(); ++i)
        headers_[i]->setText(headers[i]);

    runAtLogonBox_->setText(morvane::Translate(QStringLiteral("Run the program at user logon")));
    oneJobAtATimeBox_->setText(morvane::Translate(QStringLiteral("Run only one job at a time")));
    blockSleepBox_->setText(morvane::Translate(
        QStringLiteral("Block sleep mode if some job is scheduled for today or tomorrow")));
    passwordProtectionBox_->setText(
        morvane::Translate(QStringLiteral("Protect configuration from unwanted changes with a password")));
    setPasswordButton_->setText(morvane::Translate(QStringLiteral("Set Password")) + QStringLiteral("..."));
    priorityLabel_->setText(morvane::Translate(QStringLiteral("Process priority:")));
    // The position of an item is the number kept in ProcessPriority: 0 for Idle up to 3 for
    // Realtime. Reordering the items would change the meaning of stored values.
    RefillCombo(priorityCombo_,
                {morvane::Translate(QStringLiteral("Idle")), morvane::Translate(QStringLiteral("Normal")),
                 morvane::Translate(QStringLiteral("High")), morvane::Translate(QStringLiteral("Realtime"))});
    tempPathLabel_->setText(morvane::Translate(QStringLiteral("Path for temporary files:")));
    chooseTempPathButton_->setText(morvane::Translate(QStringLiteral("Select...")));

    logsPerJobLabel_->setText(
        morvane::Translate(QStringLiteral("Number of log files to keep for each backup job:")));
    historyLinesLabel_->setText(
        morvane::Translate(QStringLiteral("Number of lines to keep in the history file:")));
    eventsLinesLabel_->setText(
        morvane::Translate(QStringLiteral("Number of lines to keep in the Events Log:")));
    dontLogInternalFilesBox_->setText(TOptionsDialog::InternalFilesCaption());
    logPathLabel_->setText(morvane::Translate(QStringLiteral("Path for log files:")));
    chooseLogPathButton_->setText(morvane::Translate(QStringLiteral("Select...")));

    deleteCancelledBackupBox_->setText(
        morvane::Translate(QStringLiteral("Delete a previous backup if it was canceled")));
    preventWritingBox_->setText(morvane::Translate(
        QStringLiteral("Prevent other applications from writing files during ZIP compression")));
    noBufferingBox_->setText(morvane::Translate(
        QStringLiteral("Do not use buffering for file copy operations (suitable for very large files)")));
    destinationUnavailableLabel_->setText(
        morvane::Translate(QStringLiteral("If destination is not available,")));
    retryLabel_->setText(morvane::Translate(QStringLiteral("Retry")));
    timesLabel_->setText(morvane::Translate(QStringLiteral("times")));
    delayLabel_->setText(morvane::Translate(QStringLiteral("Delay between attempts:")));
    secondsLabel_->setText(morvane::Translate(QStringLiteral("seconds")));
    afterRetriesLabel_->setText(morvane::Translate(QStringLiteral("Then:")));
    // Here too the position is the stored value: 0 in Then cancels the job, 1 pauses and waits.
    RefillCombo(afterRetriesBox_, {morvane::Translate(QStringLiteral("Cancel the job")),
                                   morvane::Translate(QStringLiteral("Pause and wait for your action"))});

    foldersLabel_->setText(morvane::Translate(QStringLiteral("Exclude Folder")) + u':');
    skipHiddenFilesBox_->setText(
        morvane::Translate(QStringLiteral("Skip hidden files (names starting with a dot)")));
    skipLockedFilesBox_->setText(morvane::Translate(QStringLiteral("Skip locked/in-use files")));

    doneButton_->setText(morvane::Translate(QStringLiteral("OK")));
    cancelButton_->setText(morvane::Translate(QStringLiteral("Cancel")));
}

// Needs dialog_ to be set and the combo boxes to be filled, so ShowOptions() calls it after both.
void TOptionsWindow::LoadControls() {
    const TOptionsFields& f = dialog_->Fields;
    runAtLogonBox_->setChecked(f.RunProgramAtLogon);
    oneJobAtATimeBox_->setChecked(f.RunOnlyOneJobAtATime);
    blockSleepBox_->setChecked(f.BlockSleepMode);
    passwordProtectionBox_->setChecked(f.ProtectByPassword);
    // With four items, 0 to 3 are selected as they are, while a stored 7 or -2 gives -1, an empty
    // choice. The field itself is not touched, and StoreControls() leaves it out, so an unknown
    // value survives OK.
    priorityCombo_->setCurrentIndex(
        f.ProcessPriority >= 0 && f.ProcessPriority < priorityCombo_->count() ? f.ProcessPriority : -1);
    tempPathEdit_->setText(f.PathForTempFiles);
    logsPerJobSpin_->setValue(f.LogsPerJob);
    historyLinesSpin_->setValue(f.LinesInHistory);
    eventsLinesSpin_->setValue(f.LinesInEventsLog);
    dontLogInternalFilesBox_->setChecked(f.DontLogCopyingInternalFiles);
    logPathEdit_->setText(f.PathForLogFiles);
    deleteCancelledBackupBox_->setChecked(f.RemovePreviousBackupIfCancelled);
    preventWritingBox_->setChecked(f.PreventOtherAppsFromWriting);
    noBufferingBox_->setChecked(f.DontUseBuffering);
    retryTimesSpin_->setValue(f.RetryTimes);
    delaySpin_->setValue(f.DelaySeconds);
    // Any other number, such as 5, leaves the box empty; StoreControls() recognises the -1 and
    // keeps the 5.
    afterRetriesBox_->setCurrentIndex(f.Then == 0 || f.Then == 1 ? f.Then : -1);
    foldersView_->setPlainText(f.ExcludedFolders);
    skipHiddenFilesBox_->setChecked(f.SkipHiddenSystemFiles);
    skipLockedFilesBox_->setChecked(f.SkipLockedFiles);
    passwordStatusLabel_->setText(dialog_->PasswordStatusText());
    // Called explicitly because setChecked() emits toggled only when the state changes. If the box
    // already stood as the new value wants it, the handler would not run and the button could keep
    // the enabling of the last showing.
    ApplyPasswordEnabling();
}

// The counterpart of LoadControls(): a new option needs a line in both. It uses dialog_ without a
// test, so the caller has to make sure that it is set.
void TOptionsWindow::StoreControls() {
    TOptionsFields& f = dialog_->Fields;
    f.RunProgramAtLogon = runAtLogonBox_->isChecked();
    f.RunOnlyOneJobAtATime = oneJobAtATimeBox_->isChecked();
    f.BlockSleepMode = blockSleepBox_->isChecked();
    f.ProtectByPassword = passwordProtectionBox_->isChecked();
    // The priority's control is not offered, so its value stays as loaded.
    f.PathForTempFiles = tempPathEdit_->text();
    f.LogsPerJob = logsPerJobSpin_->value();
    f.LinesInHistory = historyLinesSpin_->value();
    f.LinesInEventsLog = eventsLinesSpin_->value();
    f.DontLogCopyingInternalFiles = dontLogInternalFilesBox_->isChecked();
    f.PathForLogFiles = logPathEdit_->text();
    f.RemovePreviousBackupIfCancelled = deleteCancelledBackupBox_->isChecked();
    // The box is hidden, so this writes back the value that LoadControls() put into it. Dropping
    // only the loading line would store the box's leftover state instead.
    f.PreventOtherAppsFromWriting = preventWritingBox_->isChecked();
    f.DontUseBuffering = noBufferingBox_->isChecked();
    f.RetryTimes = retryTimesSpin_->value();
    f.DelaySeconds = delaySpin_->value();
    // A value no item stands for stays as it was.
    if (afterRetriesBox_->currentIndex() >= 0)
        f.Then = afterRetriesBox_->currentIndex();
    f.ExcludedFolders = foldersView_->toPlainText();
    f.SkipHiddenSystemFiles = skipHiddenFilesBox_->isChecked();
    f.SkipLockedFiles = skipLockedFilesBox_->isChecked();
}

// With no dialog attached the check box itself decides, which covers a toggle outside a showing.
void TOptionsWindow::ApplyPasswordEnabling() {
    const bool enabled = dialog_ ? dialog_->PasswordControlsEnabled() : passwordProtectionBox_->isChecked();
    setPasswordButton_->setEnabled(enabled);
    passwordStatusLabel_->setEnabled(enabled);
}

// Blocks until the window is closed. The dialog is held by pointer during that time, so it must
// live until the call returns.
void TOptionsWindow::ShowOptions(TOptionsDialog& dialog) {
    dialog_ = &dialog;
    // Both connections belong to this showing and are cut after it. Left in place, they would add
    // up when the same dialog is shown again, and a dialog no longer shown could still close or
    // disable the window.
    const QMetaObject::Connection accepted =
        connect(&dialog, &TOptionsDialog::Accepted, this, &QDialog::accept);
    const QMetaObject::Connection checking =
        connect(&dialog, &TOptionsDialog::CheckingChanged, this, [this](bool busy) {
            // While the dialog is checking, the input and OK are locked, so the values cannot
            // change under the check or be submitted twice. Cancel stays enabled as the way out.
            tabs_->setEnabled(!busy);
            doneButton_->setEnabled(!busy);
        });
    Translate();
    LoadControls();
    // A showing cancelled during a check may have ended with these two disabled, and the window is
    // reused, so they are enabled anew.
    tabs_->setEnabled(true);
    doneButton_->setEnabled(true);
    // Sized to the longest caption of the current language, with some room to spare.
    const QSize hint = sizeHint();
    // A hint of 500 by 390 becomes 560 by 410: the width takes the minimum (540 is below 560), the
    // height takes the hint plus 20. FitToScreen() comes after, as it works on the size set here.
    resize(qMax(hint.width() + 40, 560), qMax(hint.height() + 20, 400));
    FitToScreen(*this);
    exec();
    // Reached however exec() ended: after an accepted dialog, and a second time after reject(),
    // which has already called it. Cancel() therefore has to tolerate a dialog that is already
    // finished.
    dialog.Cancel();
    disconnect(accepted);
    disconnect(checking);
    // The window is kept, so without this the next showing would open on the tab used last.
    tabs_->setCurrentIndex(0);
    dialog_ = nullptr;
}

// The Cancel button, Esc and the close box all lead here, so the dialog hears of the cancellation
// before the window closes and exec() returns.
void TOptionsWindow::reject() {
    if (dialog_)
        dialog_->Cancel();
    QDialog::reject();
}

} // namespace morvane
