/*
 * Runs the job wizards, turns their entries into catalogue jobs, and tests network connections on
 * a worker thread. A new job passes the name check, then a modal wizard, and AddJob writes its
 * file before the catalogue takes it. An edit works on the catalogue's own job object, so the
 * job's status is checked before the wizard opens and again after it closes. New, duplicate and
 * edit share the same two wizard objects, which must be cleared or filled before they are shown.
 * The connection test stands apart from these commands and replies through a gate that its
 * destructor closes.
 */
#include "control/job_wizard_commands.h"

#include "control/user_prompt.h"
#include "core/job_commands.h"
#include "formats/events_log.h"
#include "i18n/translation.h"
#include "platform/threads.h"
#include "storage/storage_connection.h"

namespace morvane {

namespace {

QString BusyText() {
    return Translate(
        QStringLiteral("Unable to complete the action at the moment. Please try again in several seconds."));
}

QString WizardTitle(const QString& translatedCaption, const QString& name) {
    return translatedCaption + QStringLiteral(" - ") + name;
}

} // namespace

TJobWizardCommands::TJobWizardCommands(TJobsCatalogue& catalogue, IUserPrompt& prompt,
                                       IJobWizardWindows& windows, std::function<bool()> busy)
    : catalogue_(catalogue), prompt_(prompt), windows_(windows), busy_(std::move(busy)) {}

void TJobWizardCommands::Refuse() {
    prompt_.ShowMessage(BusyText());
}

// Serves both as the check inside the new-job window and as the error text after it has closed, so
// the user reads the same words in both places.
QString TJobWizardCommands::NewJobNameProblem(const QString& typed) const {
    const TJobNameResult name = CheckJobName(catalogue_, typed);
    if (name.Check == TJobNameCheck::Empty)
        return Translate(QStringLiteral("Please enter a name for the backup job."));
    return name.Message;
}

int TJobWizardCommands::NewJob() {
    const std::optional<IJobWizardWindows::TNewJobChoice> choice =
        windows_.AskNewJob([this](const QString& typed) { return NewJobNameProblem(typed); });
    if (!choice)
        return -1;
    // The window hands back the text as typed, so the name is checked again to get the form the
    // job is stored under: " Photos " becomes a job named "Photos", while the title and the event
    // keep the typed text.
    const TJobNameResult name = CheckJobName(catalogue_, choice->Name);
    if (name.Check != TJobNameCheck::Ok) {
        prompt_.ShowError(NewJobNameProblem(choice->Name));
        return -1;
    }
    if (choice->Kind == TJob::Kind::FilesAndFolders) {
        files_.ClearControls();
        return AddFromFilesWizard(name.Name, choice->Name);
    }
    image_.ClearControls();
    windows_.ShowImageWizard(image_, WizardTitle(Translate(QStringLiteral("New Job")), choice->Name));
    if (image_.ResultCode() == wrDiscard)
        return -1;
    auto job = std::make_unique<TJob_DriveImage>(name.Name);
    image_.ControlsToJob(*job);
    return AddJob(std::move(job), choice->Name, image_.ResultCode());
}

int TJobWizardCommands::DuplicateFilesJob(const TJob_FilesAndFolders& source, const QString& name,
                                          const QString& typed) {
    files_.ClearControls();
    files_.JobToControls(source);
    return AddFromFilesWizard(name, typed);
}

// The caller must have prepared files_, because nothing is cleared here. The job is created only
// after the wizard was not discarded, and one with a problem is destroyed on return without
// reaching the catalogue.
int TJobWizardCommands::AddFromFilesWizard(const QString& name, const QString& typed) {
    windows_.ShowFilesWizard(files_, WizardTitle(Translate(QStringLiteral("New Job")), typed));
    if (files_.ResultCode() == wrDiscard)
        return -1;
    auto job = std::make_unique<TJob_FilesAndFolders>(name);
    if (const QString problem = files_.ControlsToJob(*job); !problem.isEmpty()) {
        prompt_.ShowError(problem);
        return -1;
    }
    return AddJob(std::move(job), typed, files_.ResultCode());
}

// The file is written before Append, so a failed write leaves the catalogue as it was and the job
// is freed with its pointer.
int TJobWizardCommands::AddJob(std::unique_ptr<TJob> job, const QString& typed, int result) {
    const QString jobFile = catalogue_.JobFilePath(job->JobName);
    if (!SaveLocalJobFile(*job, jobFile)) {
        prompt_.ShowError(Translate(QStringLiteral("Unable to save the job file:")) + u' ' + jobFile);
        return -1;
    }
    TJob& added = catalogue_.Append(std::move(job));
    SaveJobsListOrLog(catalogue_);
    AddToEventsLog(FormatText(Translate(QStringLiteral("Created new job: \"%s\".")), {typed}));
    // The moved-from pointer is empty by now, so the job is reached through the reference from
    // Append. It is marked waiting last, after its file and the list were handled.
    if (result == wrSaveAndRun)
        added.Run.Status = jsWaiting;
    return catalogue_.Count() - 1;
}

// False means no row, a refusal, a discard or a problem in the entries. A failed save of the file
// still gives true, because the job in memory has changed by then.
bool TJobWizardCommands::EditJob(int row) {
    if (row < 0 || row >= catalogue_.Count())
        return false;
    TJob& job = catalogue_.At(row);
    // busy_ may be empty, and calling an empty std::function throws, so it is tested first.
    if (job.Run.Status != jsNone || (busy_ && busy_())) {
        Refuse();
        return false;
    }
    auto* files = dynamic_cast<TJob_FilesAndFolders*>(&job);
    auto* image = dynamic_cast<TJob_DriveImage*>(&job);
    // These two let the loop below treat both kinds of job alike. The lambdas hold `job` by
    // reference and are called only within this method.
    TWizardPages* pages = nullptr;
    std::function<void()> show;
    if (files) {
        files_.ClearControls();
        files_.JobToControls(*files);
        files_.EditingJob = true;
        pages = &files_;
        show = [this, &job] {
            windows_.ShowFilesWizard(files_, WizardTitle(Translate(QStringLiteral("Settings")), job.JobName));
        };
    } else if (image) {
        image_.ClearControls();
        image_.JobToControls(*image);
        image_.EditingJob = true;
        pages = &image_;
        show = [this, &job] {
            windows_.ShowImageWizard(image_,
                                     WizardTitle(Translate(QStringLiteral("Properties")), job.JobName));
        };
    } else {
        return false;
    }
    for (;;) {
        show();
        if (pages->ResultCode() == wrDiscard)
            return false;
        // A run may have started while the wizard was open: the user's entries are kept for another try.
        if (job.Run.Status != jsNone) {
            prompt_.ShowMessage(Translate(QStringLiteral("Job is currently running.")) +
                                QStringLiteral("\r\n") + BusyText());
            pages->ResetResult();
            continue;
        }
        break;
    }
    // The entries are moved into the job only here, after the loop, so a discarded wizard or a run
    // in progress never meets half-made changes.
    if (files) {
        if (const QString problem = files_.ControlsToJob(*files); !problem.isEmpty()) {
            prompt_.ShowError(problem);
            return false;
        }
    } else {
        image_.ControlsToJob(*image);
    }
    const QString jobFile = catalogue_.JobFilePath(job.JobName);
    if (!SaveLocalJobFile(job, jobFile))
        prompt_.ShowError(Translate(QStringLiteral("Unable to save the job file:")) + u' ' + jobFile);
    if (pages->ResultCode() == wrSaveAndRun)
        job.Run.Status = jsWaiting;
    return true;
}

QString ConnectionWorksText() {
    return Translate(QStringLiteral("The connection to the network storage works."));
}

TConnectionTest::TConnectionTest(QObject* parent)
    : QObject(parent), gate_(std::make_shared<TPostGate>(this)) {}

// The gate closes first, so a late reply cannot run on an object being destroyed. The join is
// needed because destroying a joinable std::thread ends the program; it waits for a connection
// attempt still under way.
TConnectionTest::~TConnectionTest() {
    gate_->Close();
    if (worker_.joinable())
        worker_.join();
}

bool TConnectionTest::Start(const QString& networkPath, const QString& user, const QString& password) {
    if (running_)
        return false;
    if (worker_.joinable())
        worker_.join(); // the last test has already reported, so this does not wait
    running_ = true;
    // The reply runs on this object's thread and only while it lives, so it may use `this`.
    const bool started = TryStartThread(worker_, [this, gate = gate_, networkPath, user, password] {
        TNetworkPathConnection connection;
        const bool connected = connection.Connect(networkPath, user, password);
        // The error text is taken before Disconnect, so it is the one Connect left.
        const QString error = connected ? QString() : connection.lastError_;
        connection.Disconnect(true);
        gate->Post([this, connected, error] {
            // Cleared before the signal, so a slot connected to Finished may call Start again at
            // once.
            running_ = false;
            Q_EMIT Finished(connected, error);
        });
    });
    // A connection may take long to answer, so without a thread the test fails rather than waiting here.
    if (!started) {
        gate_->Post([this] {
            running_ = false;
            Q_EMIT Finished(false, NoThreadText());
        });
    }
    return true;
}

} // namespace morvane
