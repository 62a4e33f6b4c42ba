// The main window's catalogue commands: import, duplicate, rename and remove.

#include "control/import_dialog.h"
#include "control/main_commands.h"
#include "control/program_context.h"

#include "core/job_commands.h"
#include "core/job_import.h"
#include "i18n/translation.h"

#include <QFileInfo>
#include <QThreadPool>

namespace morvane {

// A path passes exactly when a job name can be taken from it, which is the same test Import makes,
// so a path accepted here never ends there with ImportPathRefusal.
bool ImportPathAccepted(const QString& path) {
    return JobNameOfStorageCopy(path).has_value();
}

// The file pattern is filled in after translation, so translators cannot alter it.
QString ImportPathRefusal() {
    return FormatText(Translate(QStringLiteral("Click \"Browse...\" and find the job file %s.")),
                      {QStringLiteral("*.bmj")});
}

// The checks and questions run on the interface thread, the reading on a pool thread, and
// ConfirmImport carries on back here. Nothing enters the catalogue until the last step of
// ConfirmImport.
void TMainCommands::Import(const QString& defaultPath) {
    if (!importDialog_)
        return;
    // One storage copy is read at a time: a second one of the same name would pass the name check.
    if (importing_) {
        Refuse();
        return;
    }
    if (RefuseWhileBusy())
        return;
    const std::optional<TImportChoice> choice = importDialog_->AskImport(defaultPath);
    if (!choice)
        return;
    const std::optional<QString> typed = JobNameOfStorageCopy(choice->Path);
    if (!typed) {
        prompt_.ShowError(ImportPathRefusal());
        return;
    }
    if (const QString problem = StorageCopyNameProblem(*typed); !problem.isEmpty()) {
        prompt_.ShowError(problem);
        return;
    }
    const TJobNameResult checked = CheckJobName(catalogue_, *typed);
    if (checked.Check != TJobNameCheck::Ok) {
        // A refusal without a message ends the command silently.
        if (!checked.Message.isEmpty())
            prompt_.ShowError(checked.Message);
        return;
    }
    // Set only after the last early return, so none of those returns has to clear it.
    // ConfirmImport clears it, either when the user declines or at the start of its final step.
    importing_ = true;
    const QString name = checked.Name;
    // The worker owns copies of all it needs. The result sits in a shared_ptr because a posted
    // step is a std::function, which must be copyable, and the same object then travels through a
    // second worker.
    QThreadPool::globalInstance()->start([this, gate = gate_, choice = *choice, name] {
        auto imported = std::make_shared<TImportedJob>(ReadJobFromStorage(
            choice.Path, name, choice.NetworkUser, choice.NetworkPassword, ProgramRunContext()));
        // `this` is used only by the posted step, which runs only while this object exists.
        PostToInterface(gate,
                        [this, imported, name, path = choice.Path] { ConfirmImport(imported, name, path); });
    });
}

// The job read from the storage is added only once the user has seen where it backs up from and to.
void TMainCommands::ConfirmImport(const std::shared_ptr<TImportedJob>& imported, const QString& name,
                                  const QString& path) {
    // When the read gave no job there is nothing to summarise, so the question is skipped and the
    // flow goes on to AddImportedJob, whose outcome decides what the user is told.
    if (imported->Job && !prompt_.ConfirmAction(ImportedJobSummary(*imported->Job) + QStringLiteral("\n\n") +
                                                    Translate(QStringLiteral("Import this job?")),
                                                Translate(QStringLiteral("Import Job")),
                                                Translate(QStringLiteral("Cancel")))) {
        // Cleared before the signal, so a slot that starts another import at once is not refused.
        importing_ = false;
        Q_EMIT CatalogueCommandDone();
        return;
    }
    // TakeOverImportedJob waits for the user's consent, so declining leaves it undone. It works on
    // a pool thread again, while the catalogue is touched only in the posted step.
    QThreadPool::globalInstance()->start([this, gate = gate_, imported, name, path] {
        TakeOverImportedJob(*imported, path, ProgramRunContext());
        PostToInterface(gate, [this, imported, name] {
            // Cleared first, so every way out of this step leaves imports possible again.
            importing_ = false;
            // The jobs may have been handed to a command-line tool while the copy was read.
            if (RefuseWhileBusy()) {
                Q_EMIT CatalogueCommandDone();
                return;
            }
            // A job of that name may have come into being while the copy was read.
            if (const TJobNameResult again = CheckJobName(catalogue_, name);
                again.Check != TJobNameCheck::Ok) {
                prompt_.ShowError(again.Message);
                Q_EMIT CatalogueCommandDone();
                return;
            }
            // This is the last use of the shared result, so the job can be moved out of it.
            const TJobCommandResult result = AddImportedJob(catalogue_, std::move(*imported), name);
            // Job and Outcome are tested apart because one result can need both reactions: with
            // JobFileNotSaved and a Job set, the new row is selected and the error is shown as
            // well.
            if (result.Job)
                Q_EMIT CatalogueChanged(catalogue_.IndexOfExactName(name));
            if (result.Outcome == TJobCommandOutcome::Failed ||
                result.Outcome == TJobCommandOutcome::JobFileNotSaved)
                prompt_.ShowError(result.Message);
            Q_EMIT CatalogueCommandDone();
        });
    });
}

// Works wholly on the interface thread, so it reports through CatalogueChanged alone and never
// emits CatalogueCommandDone.
void TMainCommands::Duplicate(int row) {
    TJob* job = JobAt(row);
    if (!job || RefuseUnlessIdle(*job))
        return;
    const std::optional<QString> typed =
        prompt_.AskText(Translate(QStringLiteral("Duplicate")), Translate(QStringLiteral("Duplicate name:")),
                        NextDuplicateName(catalogue_, job->JobName), false);
    if (!typed)
        return;
    const TJobNameResult checked = CheckJobName(catalogue_, *typed);
    if (checked.Check != TJobNameCheck::Ok) {
        if (!checked.Message.isEmpty())
            prompt_.ShowError(checked.Message);
        return;
    }
    // Asked again because a tick or another command may have got at the job while the name prompt
    // was open.
    if (RefuseUnlessIdle(*job) || RefuseWhileBusy())
        return;
    // The cast gives null for other kinds of job; those, and any job when no editor is set, fall
    // through to the plain copy. A negative row from the editor means no copy was added, so
    // nothing is signalled, while row 0 counts as a valid row.
    if (auto* files = dynamic_cast<TJob_FilesAndFolders*>(job); files && filesDuplicateEditor_) {
        if (const int added = filesDuplicateEditor_(*files, checked.Name, *typed); added >= 0)
            Q_EMIT CatalogueChanged(added);
        return;
    }
    const TJobCommandResult result = DuplicateJob(catalogue_, *job, checked.Name, *typed);
    // Relies on the copy being appended: with five jobs before and six after, row 5 is selected.
    if (result.Job)
        Q_EMIT CatalogueChanged(catalogue_.Count() - 1);
    if (result.Outcome == TJobCommandOutcome::JobFileNotSaved)
        prompt_.ShowError(result.Message);
}

// Runs in three parts: the name is settled with the user, ChangeName works on the job's own
// worker, and FinishRename completes the change on the interface thread from the steps the worker
// recorded.
void TMainCommands::Rename(int row) {
    TJob* job = JobAt(row);
    if (!job || RefuseUnlessIdle(*job))
        return;
    // A name the check refuses is offered again as typed, so the user can mend it.
    QString proposed = job->JobName;
    TRenameCheck check;
    for (;;) {
        const std::optional<QString> typed =
            prompt_.AskText(Translate(QStringLiteral("Rename Job")),
                            Translate(QStringLiteral("New job name:")), proposed, false);
        if (!typed)
            return;
        check = CheckRename(catalogue_, *job, *typed);
        // An empty message only ends the asking. Whether there is anything to do is decided by
        // Proceed after the loop, so a check without message or Proceed ends the command quietly.
        if (check.Message.isEmpty())
            break;
        prompt_.ShowError(check.Message);
        proposed = *typed;
    }
    if (!check.Proceed || RefuseUnlessIdle(*job) || RefuseWhileBusy())
        return;
    job->TakeRunContext(ProgramRunContext());
    // Running, so the scheduler and the other commands leave the job alone until its name has changed.
    job->Run.Operation = joRename;
    job->Run.Status = jsRunning;
    // Worked out here so that the worker gets a plain path and need not touch the catalogue.
    const QString directory = QFileInfo(catalogue_.JobFilePath(job->JobName)).absolutePath();
    // The worker holds a bare pointer to the job. The Running state set above is what makes Remove
    // refuse, and so keeps the object alive until the posted step.
    const bool started = job->StartWorker([this, gate = gate_, job, name = check.Name, directory] {
        auto steps = std::make_shared<TRenameSteps>(ChangeName(*job, name, directory));
        PostToInterface(gate, [this, job, name, steps] {
            const TJobCommandResult result = FinishRename(catalogue_, *job, name, *steps);
            // The job turns idle only after FinishRename, so no command meets it half renamed, and
            // before the message box, which may let other events run.
            job->Run.Status = jsNone;
            Q_EMIT CatalogueChanged(-1);
            if (result.Outcome == TJobCommandOutcome::Failed)
                prompt_.ShowError(result.Message);
            Q_EMIT CatalogueCommandDone();
        });
    });
    if (!started)
        EndWithoutThread(*job);
}

// The first question can stop the command; the second only chooses what happens to the backups.
void TMainCommands::Remove(int row) {
    TJob* job = JobAt(row);
    if (!job || RefuseUnlessIdle(*job))
        return;
    if (!prompt_.ConfirmAction(
            FormatText(Translate(QStringLiteral("Remove the record for backup job %s?")), {job->JobName}),
            Translate(QStringLiteral("Remove Job")), Translate(QStringLiteral("Cancel"))))
        return;
    if (RefuseUnlessIdle(*job) || RefuseWhileBusy())
        return;
    // Keep Backups is not a cancel: the record is removed all the same, and only the storage is
    // left alone. That path needs no worker and ends without CatalogueCommandDone.
    if (!prompt_.ConfirmAction(
            Translate(QStringLiteral("Do you want also to remove the backup folder with all its contents?")),
            Translate(QStringLiteral("Delete Backups")), Translate(QStringLiteral("Keep Backups")))) {
        FinishRemove(*job, true);
        return;
    }
    RemoveWithBackups(*job);
}

// The tests are made once, since no prompt opens between them and the removal.
void TMainCommands::RemoveWithoutConfirmation(int row) {
    TJob* job = JobAt(row);
    if (!job || RefuseUnlessIdle(*job) || RefuseWhileBusy())
        return;
    RemoveWithBackups(*job);
}

void TMainCommands::RemoveWithBackups(TJob& target) {
    // A pointer is captured because capturing the reference by value would copy the job itself.
    TJob* job = &target;
    job->Run.Operation = joRemove;
    job->Run.Status = jsRunning;
    const bool started = job->StartWorker([this, gate = gate_, job] {
        const bool removed = RemoveBackupFolder(*job, ProgramRunContext());
        PostToInterface(gate, [this, job, removed] {
            // Must come before FinishRemove, after which the job object no longer exists. The
            // record goes whether or not the folder could be removed; the result is passed on.
            job->Run.Status = jsNone;
            FinishRemove(*job, removed);
            Q_EMIT CatalogueCommandDone();
        });
    });
    if (!started)
        EndWithoutThread(*job);
}

// The job is left as it was, with the record and the storage untouched.
void TMainCommands::EndWithoutThread(TJob& job) {
    // The callers set the job Running before they tried to start the worker. Left so, it would be
    // refused by the commands that need an idle job.
    job.Run.Status = jsNone;
    prompt_.ShowError(NoThreadText());
    Q_EMIT CatalogueCommandDone();
}

void TMainCommands::FinishRemove(TJob& job, bool folderRemoved) {
    // Looked up before the removal, which destroys the job and its name. The row is then capped to
    // the new last one: removing row 2 of three jobs selects row 1, removing row 0 selects the new
    // row 0, and removing the only job gives -1.
    const int row = catalogue_.IndexOfExactName(job.JobName);
    const TJobCommandResult result = RemoveJobRecord(catalogue_, job, folderRemoved);
    // The window lets go of the job object before any message box lets it paint again.
    Q_EMIT CatalogueChanged(std::min(row, catalogue_.Count() - 1));
    if (result.Outcome == TJobCommandOutcome::Failed)
        prompt_.ShowError(result.Message);
}

} // namespace morvane
