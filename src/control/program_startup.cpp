/*
 * Brings the desktop program up and controls who gets to see its window. TProgramStartup::Run
 * prepares directories, options, folders, jobs and windows in that order, because the later steps
 * read the global options filled by the earlier ones. TFirstShow then carries out the command
 * line's verb once, and TShowApplication handles later requests to open the window. Run and
 * TShowApplication share PasswordAdmits as their gate.
 */
#include "control/program_startup.h"

#include "control/user_prompt.h"
#include "core/jobs_catalogue.h"
#include "formats/events_log.h"
#include "i18n/translation.h"
#include "options/options.h"
#include "platform/program_state.h"

namespace morvane {

bool PasswordAdmits(IStartupEffects& effects, IUserPrompt& prompt) {
    const TGeneralOptions& general = GlobalOptions().General;
    if (!general.ProtectConfigurationbyPassword)
        return true;
    const std::optional<QString> typed = effects.AskPassword();
    if (!typed)
        return false;
    // Only the typed text is trimmed; the stored password is compared as it is, case included. A
    // cancelled prompt has already returned without a message.
    if (TJobsCatalogue::TrimName(*typed) != general.strProtectConfiguration_Password) {
        prompt.ShowError(Translate(QStringLiteral("Invalid password")));
        return false;
    }
    return true;
}

TProgramStartup::TProgramStartup(IStartupEffects& effects, IUserPrompt& prompt,
                                 const TCommandLine& commandLine)
    : effects_(effects), prompt_(prompt), commandLine_(commandLine) {}

void TProgramStartup::PrepareFolder(const QString& path, const QString& createdText,
                                    const QString& errorText) {
    // An empty path means there is nothing to create, so neither the log nor the user hears of it.
    if (path.isEmpty() || effects_.FolderExists(path))
        return;
    if (effects_.CreateFolder(path)) {
        AddToEventsLog(Translate(createdText) + u' ' + path);
        return;
    }
    // A failure is logged and shown but doesn't stop the start; Run goes on with the next step.
    AddToEventsLog(Translate(errorText) + u' ' + path);
    prompt_.ShowError(
        Translate(errorText) + path + QStringLiteral("\r\n\r\n") +
        Translate(QStringLiteral("Please make sure the directory is accessible, and restart the program.")));
}

bool TProgramStartup::Run() {
    QString errorBoxText;
    if (!effects_.PrepareApplicationDirectories(&errorBoxText)) {
        Program().ClosingRequested = true;
        prompt_.ShowError(errorBoxText);
        return false;
    }
    // Without readable options the defaults fill the global record before the folder paths and
    // priority are read from it.
    if (!effects_.LoadOptions())
        effects_.ApplyDefaultOptions();
    const TOptions& options = GlobalOptions();
    PrepareFolder(options.General.PathForTempFiles, TR_NOOP("Temporary directory is created:"),
                  TR_NOOP("ERROR: Unable to create temporary directory:"));
    PrepareFolder(options.Logging.PathForLogFiles, TR_NOOP("Log directory is created:"),
                  TR_NOOP("ERROR: Unable to create log directory:"));
    effects_.ApplyProcessPriority(options.General.ProcessPriority);
    if (effects_.LoadJobs())
        AddToEventsLog(Translate(QStringLiteral("Backup jobs are loaded.")));
    // Hidden, the window's first showing will not come soon to start the scheduler.
    const bool hide = commandLine_.Hide();
    effects_.CreateWindows();
    if (hide)
        effects_.EnableScheduler();
    // Checked after the windows exist, since a close may have been requested while they were being
    // created.
    if (Program().ClosingRequested)
        return false;
    // A hidden start asks for no password here; TShowApplication::Show asks when the window is to
    // be opened.
    if (!hide && !PasswordAdmits(effects_, prompt_))
        return false;
    return true;
}

TFirstShow::TFirstShow(const TCommandLine& commandLine, TJobsCatalogue& catalogue, IFirstShowActions& actions,
                       IStartupEffects& effects)
    : commandLine_(commandLine), catalogue_(catalogue), actions_(actions), effects_(effects) {}

void TFirstShow::OnShow(bool schedulerEnabled) {
    if (done_)
        return;
    // Set before the verb runs, so a showing triggered by the verb's own dialogs can't perform it
    // again.
    done_ = true;
    const QString name = commandLine_.JobName();
    switch (commandLine_.FirstShowVerb()) {
    case TFirstShowVerb::Restore:
        // Goes through the whole list, so jobs sharing the name are all restored; an unknown name
        // does nothing.
        for (int i = 0; i < catalogue_.Count(); ++i) {
            if (catalogue_.At(i).JobName == name)
                actions_.StartRestore(catalogue_.At(i));
        }
        break;
    case TFirstShowVerb::Backup:
        for (int i = 0; i < catalogue_.Count(); ++i) {
            TJob& job = catalogue_.At(i);
            // A job that runs already is left alone: it would otherwise be started twice.
            if (job.JobName == name && job.Run.Status == jsNone)
                job.Run.Status = jsWaiting;
        }
        break;
    case TFirstShowVerb::Remove: {
        // Unlike the two verbs above, this one acts on a single index, even if several jobs share
        // the name.
        const int index = catalogue_.IndexOfExactName(name);
        if (index >= 0)
            actions_.RemoveWithoutConfirmation(index);
        break;
    }
    case TFirstShowVerb::ImportJobFile:
        actions_.ImportJobFile(commandLine_.FirstArgument());
        break;
    case TFirstShowVerb::None:
        break;
    }
    // Comes after the verb, so the scheduler starts with the changed statuses and list. A hidden
    // start has enabled it already in Run.
    if (!schedulerEnabled)
        effects_.EnableScheduler();
}

TShowApplication::TShowApplication(IMainWindowVisibility& window, IStartupEffects& effects,
                                   IUserPrompt& prompt)
    : window_(window), effects_(effects), prompt_(prompt) {}

bool TShowApplication::Show() {
    if (window_.IsShowing())
        return true;
    if (asking_)
        return false;
    // The modal prompt keeps handling events, so another open request can arrive while it waits;
    // the flag turns that one away instead of stacking a second prompt.
    asking_ = true;
    const bool admitted = PasswordAdmits(effects_, prompt_);
    asking_ = false;
    if (admitted)
        window_.ShowWindow();
    return admitted;
}

} // namespace morvane
