/*
 * Lets the user edit the program's options, checks them, and applies what was accepted.
 * TOptionsCommand::Run copies the options into the dialog's fields, shows the window and reads the
 * dialog's tag to learn whether to copy them back. Ok does not accept by itself: it starts a check
 * of the two folders on another thread, and FoldersChecked accepts or refuses when the answer
 * arrives. A counter in TFoldersExistCheck drops answers that are no longer wanted. Changes to the
 * system go through IOptionsEffects.
 */
#include "control/options_dialog.h"

#include "control/configuration_password.h"
#include "control/user_prompt.h"
#include "i18n/translation.h"
#include "options/options.h"
#include "options/options_file.h"
#include "platform/program_state.h"
#include "platform/system_effects.h"

#include <QDir>
#include <QFileInfo>

namespace morvane {

namespace {

// A relative path would depend on the folder the program happened to start in.
bool IsExistingFolder(const QString& path) {
    // The text tests come first, so the disk is touched only for an absolute path. That last step
    // can hang on a dead mount, which is why the check runs off the interface thread. A path to a
    // plain file is refused too.
    return !path.isEmpty() && QDir::isAbsolutePath(path) && QFileInfo(path).isDir();
}

class TSystemOptionsEffects final : public IOptionsEffects {
public:
    // The namespace must be spelled out: inside the class the bare name finds this member, which
    // would call itself.
    bool SetAutorun(bool enable) override { return morvane::SetAutorun(enable); }
    void ApplyProcessPriority(int32_t priority) override { SetProcessPriority(priority); }
    bool SaveOptions(const TOptions& options) override {
        return morvane::SaveOptions(options, OptionsFilePath(Program().ApplicationDirectory));
    }
};

} // namespace

QString ExcludedFoldersText(const QStringList& folders) {
    return folders.join(u'\n');
}

QStringList ExcludedFoldersFromText(const QString& text) {
    // Splitting an empty string would give a list with one empty entry, so no text has to be
    // turned into no folders here.
    if (text.isEmpty())
        return {};
    return text.split(u'\n');
}

// calls_ is a child of this object and goes with it. Its destructor closes the gate, so a late
// result cannot reach the callback that uses `this`.
TFoldersExistCheck::TFoldersExistCheck(QObject* parent)
    : QObject(parent), calls_(new TOffThreadCalls(this)) {}

void TFoldersExistCheck::Start(const QString& first, const QString& second) {
    // Each start takes a new number and its callback keeps a copy. If check 5 is still running
    // when check 6 starts, the answer of 5 no longer matches and is dropped, even if it arrives
    // last.
    const quint64 generation = ++generation_;
    calls_->Start(
        [first, second] {
            // Runs on the worker thread, so it uses only the captured copies of the paths and no
            // member.
            return std::pair{IsExistingFolder(first), IsExistingFolder(second)};
        },
        [this, generation](std::pair<bool, bool> exist) {
            // Runs on this object's thread, like the code that raises the counter, so no lock is
            // needed.
            if (generation == generation_)
                Q_EMIT Finished(exist.first, exist.second);
        });
}

void TFoldersExistCheck::Forget() {
    // The worker is not stopped; its answer merely becomes out of date.
    ++generation_;
}

TOptionsDialog::TOptionsDialog(IUserPrompt& prompt, QObject* parent)
    : QObject(parent), prompt_(prompt), check_(new TFoldersExistCheck(this)) {
    connect(check_, &TFoldersExistCheck::Finished, this, &TOptionsDialog::FoldersChecked);
}

// Also resets the dialog for a new showing: a check left from before is forgotten and the controls
// are released.
void TOptionsDialog::OptionsToControls(const TOptions& options) {
    check_->Forget();
    SetChecking(false);
    // Zero means not accepted, so a window closed in any way other than a successful Ok leaves the
    // options alone.
    tag_ = 0;
    const TGeneralOptions& general = options.General;
    const TLoggingOptions& logging = options.Logging;
    const TProcessingOptions& processing = options.Processing;
    TOptionsFields& f = Fields;
    f.RunProgramAtLogon = general.RunProgramAtLogon;
    f.RunOnlyOneJobAtATime = processing.RunOnlyOneJobAtATime;
    f.BlockSleepMode = general.BlockSleepModeifJobIsScheduled;
    f.ProtectByPassword = general.ProtectConfigurationbyPassword;
    f.ProcessPriority = general.ProcessPriority;
    f.PathForTempFiles = general.PathForTempFiles;
    f.LogsPerJob = logging.MaxNumberOfLogsForEachJob;
    f.LinesInHistory = logging.MaxNumberOfLinesInHistory;
    f.LinesInEventsLog = logging.MaxNumberOfLinesInEventsLog;
    f.DontLogCopyingInternalFiles = logging.DontLogCopyingInternalFiles;
    f.PathForLogFiles = logging.PathForLogFiles;
    f.RemovePreviousBackupIfCancelled = processing.RemovePreviousBackupIfCancelled;
    f.PreventOtherAppsFromWriting = processing.PreventOtherAppsFromWritingDuringZipping;
    f.DontUseBuffering = processing.DontUseBufferingForCopyOperations;
    f.RetryTimes = processing.IfDestinationNotAvailable_Retry_Times;
    f.DelaySeconds = processing.IfDestinationNotAvailable_Wait_Sec;
    f.Then = processing.IfDestinationNotAvailable_Then;
    f.ExcludedFolders = ExcludedFoldersText(options.ExcludedDirs);
    f.SkipHiddenSystemFiles = processing.SkipHiddenSystemFiles;
    f.SkipLockedFiles = processing.SkipLockedFiles;
    ProtectionPassword = general.strProtectConfiguration_Password;
}

// The mirror of OptionsToControls: a setting added to one must be added to the other, or the
// user's edit is lost or a stale field overwrites the option. Options without a field keep their
// values. The password is written back even when protection is switched off.
void TOptionsDialog::ControlsToOptions(TOptions& options) const {
    TGeneralOptions& general = options.General;
    TLoggingOptions& logging = options.Logging;
    TProcessingOptions& processing = options.Processing;
    const TOptionsFields& f = Fields;
    general.RunProgramAtLogon = f.RunProgramAtLogon;
    processing.RunOnlyOneJobAtATime = f.RunOnlyOneJobAtATime;
    general.BlockSleepModeifJobIsScheduled = f.BlockSleepMode;
    general.ProtectConfigurationbyPassword = f.ProtectByPassword;
    general.strProtectConfiguration_Password = ProtectionPassword;
    general.ProcessPriority = f.ProcessPriority;
    general.PathForTempFiles = f.PathForTempFiles;
    logging.MaxNumberOfLogsForEachJob = f.LogsPerJob;
    logging.MaxNumberOfLinesInHistory = f.LinesInHistory;
    logging.MaxNumberOfLinesInEventsLog = f.LinesInEventsLog;
    logging.DontLogCopyingInternalFiles = f.DontLogCopyingInternalFiles;
    logging.PathForLogFiles = f.PathForLogFiles;
    processing.RemovePreviousBackupIfCancelled = f.RemovePreviousBackupIfCancelled;
    processing.PreventOtherAppsFromWritingDuringZipping = f.PreventOtherAppsFromWriting;
    processing.DontUseBufferingForCopyOperations = f.DontUseBuffering;
    processing.IfDestinationNotAvailable_Retry_Times = f.RetryTimes;
    processing.IfDestinationNotAvailable_Wait_Sec = f.DelaySeconds;
    processing.IfDestinationNotAvailable_Then = f.Then;
    processing.SkipHiddenSystemFiles = f.SkipHiddenSystemFiles;
    processing.SkipLockedFiles = f.SkipLockedFiles;
    options.ExcludedDirs = ExcludedFoldersFromText(f.ExcludedFolders);
}

QString TOptionsDialog::PasswordStatusText() const {
    return ProtectionPassword.isEmpty() ? Translate(QStringLiteral("Password is not set"))
                                        : Translate(QStringLiteral("Password is set"));
}

// Returns true only when a folder was picked; a dismissed prompt leaves the field as it was.
bool TOptionsDialog::ChooseTempFolder() {
    const auto folder =
        prompt_.ChooseFolder(Translate(QStringLiteral("Choose a folder for the temporary files")), QString());
    if (folder)
        Fields.PathForTempFiles = *folder;
    return folder.has_value();
}

bool TOptionsDialog::ChooseLogFolder() {
    const auto folder =
        prompt_.ChooseFolder(Translate(QStringLiteral("Choose a folder for the log files")), QString());
    if (folder)
        Fields.PathForLogFiles = *folder;
    return folder.has_value();
}

void TOptionsDialog::Ok() {
    // A second Ok while the folders are being checked is ignored.
    if (checking_)
        return;
    if (Fields.ProtectByPassword && ProtectionPassword.isEmpty()) {
        prompt_.ShowError(
            Translate(QStringLiteral("Please specify a password for configuration protection.")));
        return;
    }
    // The same copies go to the check and to the comparison in FoldersChecked, so both judge the
    // same texts.
    checkedTemp_ = Fields.PathForTempFiles;
    checkedLog_ = Fields.PathForLogFiles;
    // Must be set before the answer can arrive, because FoldersChecked ignores one that comes
    // while checking_ is false.
    SetChecking(true);
    check_->Start(checkedTemp_, checkedLog_);
}

void TOptionsDialog::Cancel() {
    // The tag is not touched: without an earlier acceptance it is still 0 and Run changes nothing.
    check_->Forget();
    SetChecking(false);
}

void TOptionsDialog::FoldersChecked(bool tempExists, bool logExists) {
    if (!checking_)
        return;
    SetChecking(false);
    // The first test that fails gives the only message: with both folders missing, the user hears
    // about the temporary one first.
    QString refusal;
    if (!tempExists)
        refusal = Translate(QStringLiteral("Please choose a correct path for the temporary files."));
    else if (!logExists)
        refusal = Translate(QStringLiteral("Please choose a correct path for the log files."));
    else if (TrimBlanksAndControls(checkedTemp_) == TrimBlanksAndControls(checkedLog_))
        refusal = Translate(QStringLiteral("Unable to set the same path for temporary files and log files."));
    if (!refusal.isEmpty()) {
        prompt_.ShowError(refusal);
        return;
    }
    // Set before the signal, so a slot that closes the window on Accepted already leaves Run a
    // non-zero tag.
    tag_ = 1;
    Q_EMIT Accepted();
}

void TOptionsDialog::SetChecking(bool checking) {
    // Signals only real changes, so Cancel and OptionsToControls can call this without knowing
    // whether a check is running.
    if (checking_ == checking)
        return;
    checking_ = checking;
    Q_EMIT CheckingChanged(checking);
}

QString TOptionsDialog::InternalFilesCaption() {
    // The star stays in the translated text and only the endings are filled in: the caption ends
    // in "(*.bmj, *.qkl)".
    return FormatText(
        Translate(QStringLiteral("Do not log copying of the internal database files (*%s, *.%s)")),
        {QStringLiteral(".bmj"), QStringLiteral("qkl")});
}

IOptionsEffects& SystemOptionsEffects() {
    // Built on the first call and kept until the program ends, so a TOptionsCommand can hold the
    // reference for its whole life.
    static TSystemOptionsEffects effects;
    return effects;
}

// Everything passed in is kept by reference and must outlive the command. The options are edited
// in place.
TOptionsCommand::TOptionsCommand(IOptionsWindow& window, IUserPrompt& prompt, IOptionsEffects& effects,
                                 TOptions& options)
    : window_(window), prompt_(prompt), effects_(effects), options_(options), dialog_(prompt) {}

bool TOptionsCommand::Run() {
    // Kept from before the edit, since ControlsToOptions overwrites options_ and the two settings
    // below act on the system only when they changed.
    const bool autorunBefore = options_.General.RunProgramAtLogon;
    const int32_t priorityBefore = options_.General.ProcessPriority;
    dialog_.OptionsToControls(options_);
    window_.ShowOptions(dialog_);
    // Relies on ShowOptions returning only once the user is done with the window.
    if (dialog_.Tag() == 0)
        return false;
    dialog_.ControlsToOptions(options_);
    // If the system refuses the change, the old value is put back before saving, so the file does
    // not claim an autorun that is not there. With false before, true chosen and a failure, false
    // is saved, while the other edits still hold.
    if (options_.General.RunProgramAtLogon != autorunBefore &&
        !effects_.SetAutorun(options_.General.RunProgramAtLogon)) {
        options_.General.RunProgramAtLogon = autorunBefore;
        prompt_.ShowError(AutorunFailureText());
    }
    if (options_.General.ProcessPriority != priorityBefore)
        effects_.ApplyProcessPriority(options_.General.ProcessPriority);
    // A failed save is not reported: the options in memory hold for this session.
    effects_.SaveOptions(options_);
    // Means the user accepted, even if the autorun change or the save failed.
    return true;
}

QString TOptionsCommand::AutorunFailureText() {
    return Translate(QStringLiteral(
               "Unable to change the autorun option. Make sure you can write the autostart entry:")) +
           QStringLiteral("\r\n\r\n") + AutorunEntryPath();
}

} // namespace morvane
