/*
 * Carries out the main window's commands on jobs, which are named by their catalogue row, and
 * opens logs, histories and web addresses. Row commands look the job up with JobAt and, where the
 * state matters, refuse with a message. Backup only marks the job as waiting, while a restore sets
 * it running, reads its storage on the job's worker and posts the rest back through gate_.
 * RestoreStepDone follows that posted step, or a worker that could not be started. The worker and
 * the step hold the job by reference, so it must stay in existence until the step has run.
 */
#include "control/main_commands.h"
#include "control/program_context.h"

#include "engine/restore_run.h"
#include "formats/text_file.h"
#include "i18n/translation.h"
#include "image/drive_image_restore.h"
#include "options/options.h"
#include "platform/paths.h"
#include "platform/program_state.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>

namespace morvane {

TMainCommands::TMainCommands(TJobsCatalogue& catalogue, IUserPrompt& prompt, IReportViewer& viewer,
                             IRestoreDialogs& restoreDialogs, IDriveImageRestoreGuidance& imageGuidance,
                             std::function<bool()> busy, QObject* parent)
    : QObject(parent), catalogue_(catalogue), prompt_(prompt), viewer_(viewer),
      restoreDialogs_(restoreDialogs), imageGuidance_(imageGuidance), busy_(std::move(busy)),
      gate_(std::make_shared<TPostGate>(this)) {}

// Steps still waiting must not run on a destroyed object, so the gate is closed. The workers are
// not joined here, which is why each holds its own shared pointer to the gate.
TMainCommands::~TMainCommands() {
    gate_->Close();
}

void TMainCommands::PostToInterface(const std::shared_ptr<TPostGate>& gate, std::function<void()> step) {
    gate->Post(std::move(step));
}

TJob* TMainCommands::JobAt(int row) const {
    return row >= 0 && row < catalogue_.Count() ? &catalogue_.At(row) : nullptr;
}

void TMainCommands::Refuse() {
    prompt_.ShowMessage(Translate(
        QStringLiteral("Unable to complete the action at the moment. Please try again in several seconds.")));
}

// Returns true when it has refused, so callers can simply return. An empty busy_ counts as not
// busy.
bool TMainCommands::RefuseWhileBusy() {
    if (busy_ && busy_()) {
        Refuse();
        return true;
    }
    return false;
}

bool TMainCommands::RefuseUnlessIdle(const TJob& job) {
    if (job.Run.Status != jsNone) {
        Refuse();
        return true;
    }
    return false;
}

void TMainCommands::Backup(int row) {
    TJob* job = JobAt(row);
    // The order matters: the null test protects the dereference after it, and since evaluation
    // stops at the first refusal, the user sees one message even if the job is active and a tick
    // is in progress.
    if (!job || RefuseUnlessIdle(*job) || RefuseWhileBusy())
        return;
    job->Run.Status = jsWaiting;
}

void TMainCommands::Restore(int row) {
    TJob* job = JobAt(row);
    if (!job || RefuseUnlessIdle(*job) || RefuseWhileBusy())
        return;
    if (auto* files = dynamic_cast<TJob_FilesAndFolders*>(job))
        RestoreFilesAndFolders(*files);
    else if (auto* image = dynamic_cast<TJob_DriveImage*>(job))
        RestoreDriveImage(*image);
}

void TMainCommands::RestoreFilesAndFolders(TJob_FilesAndFolders& job) {
    const std::optional<QString> output = BeginRestore(job, restoreDialogs_, ProgramRunContext());
    if (!output)
        return;
    // The job is running from here on, so no other command starts work on it while its storage is read.
    const bool started = job.StartWorker([this, gate = gate_, &job, outputPath = *output] {
        // Held by a shared pointer because the worker fills it and the posted step, which runs
        // later on another thread, moves it out.
        auto points = std::make_shared<TRestorePoints>();
        const QString failure = ReadRestorePoints(job, *points);
        // `this` is used only by the posted step, which runs only while this object exists.
        PostToInterface(gate, [this, &job, outputPath, failure, points] {
            ContinueRestore(job, restoreDialogs_, outputPath, failure, std::move(*points));
            Q_EMIT RestoreStepDone();
        });
    });
    // Without a thread no step will be posted, so the running status and the restore points window
    // are undone here.
    if (!started) {
        job.Run.Status = jsNone;
        restoreDialogs_.CloseRestorePoints();
        restoreDialogs_.ShowErrorMessage(NoThreadText());
        Q_EMIT RestoreStepDone();
    }
}

void TMainCommands::RestoreDriveImage(TJob_DriveImage& job) {
    // Stricter than the checks in Restore: any active job in the catalogue blocks a drive image
    // restore, not only this one.
    if (catalogue_.AnyJobIsActive()) {
        prompt_.ShowError(Translate(QStringLiteral("Some jobs are currently running.")));
        return;
    }
    job.TakeRunContext(ProgramRunContext());
    // Read before the worker can add to it, so the outcome step receives the count from before the
    // check.
    const int32_t errorsBefore = job.Run.LastResult.ErrorsCount;
    // While its storage is checked the job counts as running: no backup of it starts meanwhile and
    // the check has the job's connection to itself.
    job.Run.Operation = joReadRestorePoints;
    // Set after Operation, so whoever sees the job running also finds which operation it is in.
    job.Run.Status = jsRunning;
    const bool started = job.StartWorker([this, gate = gate_, &job, errorsBefore] {
        const TConnectResult connection = CheckDriveImageRestoreStorage(job);
        PostToInterface(gate, [this, &job, connection, errorsBefore] {
            // The job is idle again before the outcome is shown, so it does not count as running
            // while the user reads it.
            job.Run.Status = jsNone;
            ShowDriveImageRestoreOutcome(job, imageGuidance_, connection, errorsBefore);
            Q_EMIT RestoreStepDone();
        });
    });
    if (!started) {
        job.Run.Status = jsNone;
        prompt_.ShowError(NoThreadText());
        Q_EMIT RestoreStepDone();
    }
}

void TMainCommands::Pause(int row) {
    TJob* job = JobAt(row);
    if (!job || RefuseWhileBusy())
        return;
    job->Pause();
}

void TMainCommands::Resume(int row) {
    TJob* job = JobAt(row);
    if (!job || RefuseWhileBusy())
        return;
    // Only a paused job goes on; any other state is the worker's to change.
    TJobStatus paused = jsPaused;
    // A plain assignment could set a job back to running after its worker had just ended it. When
    // the exchange fails, the real status lands in the local variable and is dropped.
    job->Run.Status.compare_exchange_strong(paused, jsRunning);
}

void TMainCommands::Cancel(int row) {
    TJob* job = JobAt(row);
    if (!job || RefuseWhileBusy())
        return;
    job->Cancel();
}

// Unlike Pause, this returns without a message during a tick. Otherwise every job is asked to
// pause, whatever its status.
void TMainCommands::PauseAll() {
    if (busy_ && busy_())
        return;
    for (int i = 0; i < catalogue_.Count(); ++i)
        catalogue_.At(i).Pause();
}

void TMainCommands::CancelAll() {
    if (busy_ && busy_())
        return;
    for (int i = 0; i < catalogue_.Count(); ++i)
        catalogue_.At(i).Cancel();
}

void TMainCommands::OpenLogFile(const TJob& job, const QString& stem) {
    const QString path = JoinPath(JoinPath(GlobalOptions().Logging.PathForLogFiles, job.JobName),
                                  stem + QStringLiteral(".txt"));
    if (QFileInfo(path).isFile())
        viewer_.OpenReport(path, true);
    else
        prompt_.ShowMessage(Translate(QStringLiteral("Log file does not exist:")) + u' ' + path);
}

void TMainCommands::ViewLog(int row) {
    TJob* job = JobAt(row);
    // The empty test has to come before last(), which needs at least one entry.
    if (!job || RefuseUnlessIdle(*job) || job->LogList.isEmpty())
        return;
    OpenLogFile(*job, job->LogList.last());
}

QStringList TMainCommands::LogMenuEntries(int row) const {
    const TJob* job = JobAt(row);
    if (!job)
        return {};
    // Takes the newest entries from the end of the list. If LogMenuSize were 10, 12 logs would
    // start at index 2, while 3 logs would give -7, raised to 0. mid() returns a copy, so the
    // replacement below leaves the job's own list alone.
    QStringList entries = job->LogList.mid(std::max<qsizetype>(0, job->LogList.size() - LogMenuSize));
    for (QString& entry : entries)
        entry.replace(u';', u':');
    return entries;
}

void TMainCommands::OpenLogEntry(int row, const QString& caption) {
    TJob* job = JobAt(row);
    if (!job || RefuseUnlessIdle(*job))
        return;
    // Reverses the change made for the menu: the caption "12:30:05" leads back to the file
    // "12;30;05.txt".
    OpenLogFile(*job, QString(caption).replace(u':', u';'));
}

void TMainCommands::ViewHistory(int row) {
    TJob* job = JobAt(row);
    if (!job || RefuseUnlessIdle(*job))
        return;
    const QString path = JoinPath(GlobalOptions().Logging.PathForLogFiles,
                                  QStringLiteral("history - ") + job->JobName + QStringLiteral(".txt"));
    // The file is written afresh from the job's history on each view. If that fails the viewer
    // stays closed, so an older file is not shown as the current one.
    if (!WriteTextFileLines(path, job->BackupHistory)) {
        prompt_.ShowError(Translate(QStringLiteral("Unable to write the file:")) + u' ' + path);
        return;
    }
    viewer_.OpenReport(path, false);
}

int TMainCommands::MoveUp(int row) {
    // Returns the row where the job now is, for example 2 after moving up from 3, or the same row
    // when nothing moved.
    return JobAt(row) && catalogue_.MoveUp(row) ? row - 1 : row;
}

int TMainCommands::MoveDown(int row) {
    return JobAt(row) && catalogue_.MoveDown(row) ? row + 1 : row;
}

QString TMainCommands::AboutText() {
    return QString::fromUtf16(ApplicationTitle) + u'\n' + Translate(QStringLiteral("Version:")) + u' ' +
           QString::fromUtf16(ApplicationVersion) + QStringLiteral("\n\n") +
           Translate(QStringLiteral("Website:")) + u' ' + QString::fromUtf16(MakerWebAddress);
}

void TMainCommands::About() {
    prompt_.ShowInformation(AboutText());
}

void TMainCommands::OpenAddress(const QString& url) {
    auto* opener = new QProcess(this);
    auto notOpened = [this, opener, url] {
        opener->deleteLater();
        prompt_.ShowInformation(Translate(QStringLiteral("No web browser could be opened. The address is:")) +
                                u'\n' + url);
    };
    // A program that cannot be started gives no finished signal, so that case is handled here.
    // Other errors are passed over: a crash also arrives through finished and would show the
    // message twice.
    connect(opener, &QProcess::errorOccurred, this, [opener, notOpened](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            notOpened();
    });
    connect(opener, &QProcess::finished, this,
            [opener, notOpened](int exitCode, QProcess::ExitStatus status) {
                if (status != QProcess::NormalExit || exitCode != 0)
                    notOpened();
                else
                    opener->deleteLater();
            });
    // Started after both connections, as a failure may be reported at once. The address is an
    // argument of its own and passes through no shell, so it needs no quoting.
    opener->start(QStringLiteral("xdg-open"), {url});
}

// The path begins with its own slash, so MakerWebAddress is expected to end without one.
QString TMainCommands::UserGuideUrl() {
    return QString::fromUtf16(MakerWebAddress) + QStringLiteral("/redirect/tutorial-morvane-backup.html");
}

QString TMainCommands::SupportUrl() {
    return QString::fromUtf16(MakerWebAddress) + QStringLiteral("/support.html");
}

QString TMainCommands::WebsiteUrl() {
    return QString::fromUtf16(MakerWebAddress);
}

} // namespace morvane
