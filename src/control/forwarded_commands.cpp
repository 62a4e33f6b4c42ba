/*
 * Answers commands passed to the desktop program: it refuses them, queues a backup on the
 * catalogue it holds, or starts the command-line tool and relays its output. The process pointer
 * doubles as the mark that the jobs are lent, so it is set before the tool starts and released
 * before the answer is given. After the tool has ended the catalogue is loaded again, since job
 * files may have changed.
 */
#include "control/forwarded_commands.h"

#include "core/instance_channel.h"
#include "core/jobs_catalogue.h"
#include "scheduler/scheduler_tick.h"

#include <QCoreApplication>

namespace morvane {

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUnknownJob = 2;
constexpr int ExitUsage = 64;

// Anything but jsNone counts as busy, so a job that only waits or is paused blocks the lending
// too.
bool AnyJobBusy(const TJobsCatalogue& catalogue) {
    for (int i = 0; i < catalogue.Count(); ++i) {
        if (catalogue.At(i).Run.Status != jsNone)
            return true;
    }
    return false;
}

} // namespace

TForwardedCommands::TForwardedCommands(TJobsCatalogue& catalogue, QString cliPath, QObject* parent)
    : QObject(parent), catalogue_(catalogue), cliPath_(std::move(cliPath)) {}

TForwardedCommands::~TForwardedCommands() {
    if (process_) {
        // Disconnecting comes first: killing the process makes it signal its end, and the handlers
        // would then reload the catalogue and answer from an object being destroyed. The wait is
        // limited to one second.
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(1000);
    }
}

void TForwardedCommands::Run(const QStringList& arguments, const QString& directory, const QByteArray& input,
                             TAnswer answer) {
    if (arguments.isEmpty()) {
        answer({ExitUsage, QString(), QStringLiteral("No command.")});
        return;
    }
    const QString command = arguments.first();
    if (command == u"run-scheduler") {
        answer({ExitFailure, QString(),
                QStringLiteral(
                    "The desktop program runs the scheduler already; quit it before starting another.")});
        return;
    }
    // This stands before the backup case as well, because a job queued now would be replaced by
    // the reload when the tool ends.
    if (JobsLent()) {
        answer({ExitFailure, QString(),
                QStringLiteral("The desktop program is busy with another command; try again in a moment.")});
        return;
    }
    // Only the plain form "backup NAME" is queued here. With a missing name or further words the
    // tool gets the command and answers for it.
    if (command == u"backup" && arguments.size() == 2) {
        answer(QueueBackup(arguments.at(1)));
        return;
    }
    Lend(arguments, directory, input, std::move(answer));
}

TCommandAnswer TForwardedCommands::QueueBackup(const QString& name) {
    int index = catalogue_.IndexOfExactName(name);
    if (index < 0)
        index = catalogue_.IndexOfName(name);
    if (index < 0)
        return {ExitUnknownJob, QString(), QStringLiteral("No job is named ") + name + u'.'};
    TJob& job = catalogue_.At(index);
    if (job.Run.Status != jsNone)
        return {ExitFailure, QString(),
                QStringLiteral("The job ") + job.JobName +
                    QStringLiteral(" is not idle in the desktop program.")};
    // Setting the status is all the queuing done here, and the answer goes out without waiting for
    // the backup. From now on the job counts as busy, so lending is refused and a second request
    // for it fails.
    job.Run.Status = jsWaiting;
    return {0,
            QStringLiteral("The desktop program has queued the job ") + job.JobName + QStringLiteral(".\n"),
            QString()};
}

void TForwardedCommands::Lend(const QStringList& arguments, const QString& directory, const QByteArray& input,
                              TAnswer answer) {
    // A running job's file and chain belong to its run; another program must not change them.
    if (AnyJobBusy(catalogue_)) {
        answer({ExitFailure, QString(),
                QStringLiteral("The desktop program is running jobs; try again when they have finished.")});
        return;
    }
    // JobsLent is true from this line until one of the two handlers below releases the process.
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Our process id goes to the tool in its environment, as the sign that the lock is lent to it.
    environment.insert(QString::fromLatin1(LockDelegationVariable),
                       QString::number(QCoreApplication::applicationPid()));
    process_->setProcessEnvironment(environment);
    if (!directory.isEmpty())
        process_->setWorkingDirectory(directory);
    QProcess* process = process_.get();
    // The handlers are connected before start so that no signal is missed. Closing the write
    // channel gives the tool an end of input; without it a tool that reads its input to the end
    // would wait forever.
    connect(process, &QProcess::started, this, [process, input] {
        process->write(input);
        process->closeWriteChannel();
    });
    connect(process, &QProcess::finished, this,
            [this, process, answer](int exitCode, QProcess::ExitStatus status) {
                const TCommandAnswer result{status == QProcess::NormalExit ? exitCode : ExitFailure,
                                            QString::fromUtf8(process->readAllStandardOutput()),
                                            QString::fromUtf8(process->readAllStandardError())};
                // The process is the sender of this signal, so it is deleted later and not here.
                // Releasing it first means JobsLent is already false when the listeners of
                // JobsReloaded and the caller run.
                process_.release()->deleteLater();
                Reload();
                answer(result);
            });
    // Only a failed start is answered here, as QProcess sends no finished signal for it. After a
    // crash that signal does follow and its handler answers, so handling both would answer twice.
    // Nothing ran, so no reload is needed.
    connect(process, &QProcess::errorOccurred, this, [this, process, answer](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process_.release()->deleteLater();
        answer(
            {ExitFailure, QString(),
             QStringLiteral("Unable to start ") + cliPath_ + QStringLiteral(": ") + process->errorString()});
    });
    process->start(cliPath_, arguments);
}

void TForwardedCommands::Reload() {
    // Jobs are taken from the end, so the remaining ones keep their indexes. Job pointers and
    // references obtained before this must not be used afterwards.
    while (catalogue_.Count() > 0)
        catalogue_.Take(catalogue_.Count() - 1);
    catalogue_.LoadJobsListAndJobs();
    Q_EMIT JobsReloaded();
}

} // namespace morvane
