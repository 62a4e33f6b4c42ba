/*
 * Ties the desktop program together, from the claim of the per-user lock to the exit status. A
 * start that does not get the lock sends its request to the instance that holds it and ends. The
 * start that gets it listens for such requests and lets TProgramStartup drive the startup through
 * the IStartupEffects methods, among them CreateWindows, which builds the windows, the scheduler
 * and the closing logic. Run then adds the tray icon and the signals and enters the event loop.
 * Closing events, scheduler ticks and forwarded requests all come back to the members made on the
 * way, so the order in which these are made matters.
 */
#include "app/desktop_application.h"

#include "app/session_end.h"
#include "control/user_prompt.h"
#include "core/instance_channel.h"
#include "core/program_setup.h"
#include "i18n/catalogue_loader.h"
#include "options/options.h"
#include "options/options_file.h"
#include "platform/desktop_notifications.h"
#include "platform/elevation.h"
#include "platform/power.h"
#include "platform/program_state.h"
#include "platform/settings_store.h"
#include "platform/special_folders.h"
#include "platform/system_effects.h"
#include "ui/qt_translations.h"
#include "ui/tray_icon.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSessionManager>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace morvane {

namespace {

// How long an elevated start waits for the instance it replaces to end.
constexpr int ElevatedLockWaitMilliseconds = 10000;
constexpr int ForwardTimeoutMilliseconds = 10000;
// Between attempts lie 200 ms, so when each one fails at once the start gives up after about 3 s;
// attempts that use their whole timeout make it far longer.
constexpr int ForwardAttempts = 15;

// Runs while the members are being constructed, as the catalogue needs the folder. The paths are
// therefore set before the members declared after the catalogue, such as the job starter, come
// into being.
QString ApplicationDirectoryOfThisUser() {
    InitProgramPaths();
    return Program().ApplicationDirectory;
}

void PrintError(const QString& text) {
    // The temporary stream is destroyed at the end of the statement and so writes its text out at
    // once.
    QTextStream(stderr) << text << '\n';
}

} // namespace

// The scheduler's window: the main window, then the run-end notices.
class TDesktopApplication::TTickWindow final : public ISchedulerWindow {
public:
    explicit TTickWindow(TDesktopApplication& application) : application_(application) {}
    void RefreshAfterTick(const TSchedulerCounts& counts) override {
        application_.windows_.main->RefreshAfterTick(counts);
        application_.AfterTick();
    }
    // Takes the same way out as a termination signal or the end of the session.
    void CloseForElevatedInstance() override { application_.closing_->SessionEnding(); }

private:
    TDesktopApplication& application_;
};

TDesktopApplication::TDesktopApplication(const QStringList& arguments)
    : commandLine_(arguments), catalogue_(ApplicationDirectoryOfThisUser()) {}

TDesktopApplication::~TDesktopApplication() {
    // A tick calls into the windows and other members, and some of them are destroyed before the
    // scheduler is, so the ticks must end first. The pointer is null when the start ended before
    // the windows were made.
    if (scheduler_)
        scheduler_->Disable();
}

// Returns nothing once the lock is held, 1 when the folder or the lock cannot be had, and 0 when
// another instance owns the jobs, whether or not it answered.
std::optional<int> TDesktopApplication::ClaimInstance() {
    Program().StartedElevated = commandLine_.StartedElevated();
    // The lock lives in the application directory: make it first (with its events line) on a first start.
    if (!QFileInfo::exists(Program().ApplicationDirectory)) {
        QString errorText;
        if (!morvane::PrepareApplicationDirectories(Program(), &errorText)) {
            PrintError(errorText);
            return 1;
        }
    }
    lock_.emplace(InstanceLockPath(Program().ApplicationDirectory));
    if (lock_->Held())
        return std::nullopt;
    // A lock that is not held and names a problem could not be taken at all; without a problem
    // text it belongs to another process, and the code goes on to reach that one.
    if (!lock_->Problem().isEmpty()) {
        PrintError(lock_->Problem());
        return 1;
    }
    if (Program().StartedElevated) {
        // An elevated restart is started by the instance that is ending: wait for it, but never let
        // two programs own the jobs.
        for (int waited = 0; waited < ElevatedLockWaitMilliseconds && !lock_->Held(); waited += 100) {
            QThread::msleep(100);
            // Each emplace destroys the old lock object and tries afresh, at most 100 times in 10
            // s. If the lock is still taken then, this start forwards its request like any other.
            lock_.emplace(InstanceLockPath(Program().ApplicationDirectory));
        }
        if (lock_->Held())
            return std::nullopt;
    }
    TInstanceRequest request;
    if (commandLine_.FirstShowVerb() == TFirstShowVerb::Backup) {
        request.kind = TInstanceRequest::Kind::Command;
        request.arguments = {QStringLiteral("backup"), commandLine_.JobName()};
    } else if (!Program().StartedElevated && commandLine_.FirstArgumentIsJobFile()) {
        request.kind = TInstanceRequest::Kind::OpenJobFile;
        // Made absolute here because the running instance may have another working directory,
        // where a relative path would point elsewhere.
        request.path = QFileInfo(commandLine_.FirstArgument()).absoluteFilePath();
    }
    // The running instance may still be starting: its socket comes a moment after its lock. Without
    // an answer (the lock's holder is the headless scheduler) this start ends silently.
    for (int attempt = 0; attempt < ForwardAttempts; ++attempt) {
        if (SendToRunningInstance(request, ForwardTimeoutMilliseconds,
                                  InstanceSocketPath(Program().ApplicationDirectory)))
            return 0;
        QThread::msleep(200);
    }
    // The process number is added to the message only when it is above 0.
    const int64_t holder = TInstanceLock::HolderProcessId(InstanceLockPath(Program().ApplicationDirectory));
    PrintError(QStringLiteral("Another Morvane Backup program of this user owns the jobs without a window") +
               (holder > 0 ? QStringLiteral(" (process %1)").arg(holder) : QString()) + u'.');
    return 0;
}

int TDesktopApplication::Run() {
    if (const std::optional<int> status = ClaimInstance())
        return *status;
    server_ = std::make_unique<TInstanceServer>(
        [this](const TInstanceRequest& request, TInstanceServer::TAnswer answer) {
            // Requests arrive here through the event loop, and the answer is passed along because
            // a command replies later, when it has finished.
            HandleRequest(request, std::move(answer));
        });
    const QString socketPath = InstanceSocketPath(Program().ApplicationDirectory);
    // A failure is only reported: the program still owns the jobs and goes on, but later starts
    // cannot reach it.
    if (!server_->Listen(socketPath))
        PrintError(QStringLiteral("Unable to listen on ") + socketPath + QStringLiteral(": ") +
                   server_->ErrorText());

    // The interface language before any window exists.
    LoadCatalogue(FindDataFile(QStringLiteral("transl.dt")), TSettingsStore(), SystemUiLanguagePrimaryId());
    // Has to follow LoadCatalogue, which settles the language code used here.
    LoadQtTranslations(Catalogue().CurrentLanguageCode);
    QApplication::setWindowIcon(ProgramIcon());

    forwarded_ = std::make_unique<TForwardedCommands>(catalogue_, QCoreApplication::applicationDirPath() +
                                                                      QStringLiteral("/morvane-cli"));
    notices_ = std::make_unique<TRunEndNotices>(SessionNotifications());

    // Must exist before the startup runs, since CreateWindows hands out references to it.
    prompt_ = CreateUserPrompt();
    TProgramStartup startup(*this, *prompt_, commandLine_);
    // Calls back into the IStartupEffects methods below. The lines after it use the main window
    // and the closing logic without a check, so they rely on CreateWindows having run when this
    // returns true.
    if (!startup.Run())
        return 0;

    const bool trayAvailable = TTrayIcon::Available();
    // Without a tray icon a hidden window could not be brought back from there, so hiding it
    // minimises it instead.
    windows_.main->SetHideMinimises(!trayAvailable);
    tray_ = std::make_unique<TTrayIcon>(ProgramIcon());
    connect(tray_.get(), &TTrayIcon::OpenRequested, this, &TDesktopApplication::ShowApplication);
    connect(tray_.get(), &TTrayIcon::QuitRequested, this, [this] { closing_->Quit(); });
    tray_->Show();

    termination_ = std::make_unique<TTerminationSignals>();
    connect(termination_.get(), &TTerminationSignals::Received, this, [this] { closing_->SessionEnding(); });
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The desktop session is about to end; the program closes as it does for a termination signal.
    connect(application, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { closing_->SessionEnding(); });
    connect(forwarded_.get(), &TForwardedCommands::JobsReloaded, this,
            [this] { windows_.main->JobsReloaded(); });

    // A hidden start shows nothing when there is a tray icon to open the window from; otherwise
    // the window appears minimised.
    if (commandLine_.Hide()) {
        if (!trayAvailable)
            windows_.main->ShowMinimised();
    } else {
        windows_.main->ShowWindow();
    }
    StartUpdateCheck();
    const int status = QApplication::exec();
    // The event loop is over, so no job may be started from here on, above all not between the
    // check for active jobs and the exit.
    if (scheduler_)
        scheduler_->Disable();
    // Jobs that did not stop within the closing's wait are abandoned: their threads would keep the
    // job objects, and so the process, alive.
    if (AnyJobIsActive(AllJobs())) {
        // _exit skips the destructors and the flushing of the C streams, so buffered output is
        // written out by hand first.
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}

void TDesktopApplication::StartUpdateCheck() {
    updateCheck_ = std::make_unique<TUpdateCheck>(LoadUpdateSettings(TSettingsStore()));
    connect(updateCheck_.get(), &TUpdateCheck::Finished, this, [this] {
        // The answer can come when the program is already closing, and no window should open then.
        if (updateCheck_->Offer() && !Program().ClosingRequested)
            ShowNewVersion(*updateCheck_->Offer());
    });
    // Started after the connection is made, so that the result cannot be missed.
    updateCheck_->Start();
}

void TDesktopApplication::ShowNewVersion(const TUpdateOffer& offer) {
    // The controller refers to the opener and the window to the controller, so they are made in
    // this order. The members are declared in the same order, which destroys them the other way
    // round.
    opener_ = CreateDesktopOpener();
    newVersion_ = std::make_unique<TNewVersionController>(
        offer, updateCheck_->Settings(), GlobalOptions().General.PathForTempFiles, *prompt_, *opener_);
    // A forced update, or one that was started, ends the program when the window closes.
    connect(newVersion_.get(), &TNewVersionController::Closed, this, [this](bool goOn) {
        if (!goOn)
            closing_->SessionEnding();
    });
    newVersionWindow_ = CreateNewVersionWindow(*newVersion_);
    newVersionWindow_->show();
    newVersionWindow_->raise();
    newVersionWindow_->activateWindow();
}

void TDesktopApplication::HandleRequest(const TInstanceRequest& request,
                                        std::function<void(const TInstanceReply&)> answer) {
    switch (request.kind) {
    case TInstanceRequest::Kind::Show:
        // Answered before the window is shown, as showing it may first ask for the password and
        // the sender would wait for that long.
        answer({});
        ShowApplication();
        break;
    case TInstanceRequest::Kind::OpenJobFile:
        answer({});
        ShowApplication();
        // Other extensions are ignored; the file is opened even when the password was not given, as
        // the window's import command asks for nothing the protection guards.
        if (IsJobFilePath(request.path))
            windows_.main->ImportJobFile(request.path);
        break;
    case TInstanceRequest::Kind::Command:
        // The answer is copied into the callback because the command may finish after this method
        // has returned. The sender gets the status, the output and the error text together.
        forwarded_->Run(request.arguments, request.directory, request.input,
                        [answer](const TCommandAnswer& result) {
                            answer({result.status, result.output, result.errors});
                        });
        break;
    }
}

void TDesktopApplication::ShowApplication() {
    // Before CreateWindows has run there is nothing to show, and a closing program should not come
    // up again.
    if (!show_ || Program().ClosingRequested)
        return;
    show_->Show();
}

// The pointers lead into the catalogue, which keeps ownership. The list is built anew on each
// call, so callers ask for it again rather than keep it across a reload.
std::vector<TJob*> TDesktopApplication::AllJobs() const {
    std::vector<TJob*> jobs;
    for (int i = 0; i < catalogue_.Count(); ++i)
        jobs.push_back(&catalogue_.At(i));
    return jobs;
}

std::vector<TJob*> TDesktopApplication::JobsForScheduler() const {
    // While a command-line tool works on the jobs, nothing is started or saved.
    if (forwarded_ && forwarded_->JobsLent())
        return {};
    return AllJobs();
}

void TDesktopApplication::AfterTick() {
    notices_->AfterTick(AllJobs());
    // The window's language menu changes the catalogue; the tray's menu follows at the next tick.
    if (tray_ && Catalogue().CurrentLanguageIndex != trayLanguage_) {
        // The stored index starts at -1, so the first tick with a tray icon and a valid language
        // translates the menu once. Ticks can come before the icon exists, hence the check for it.
        trayLanguage_ = Catalogue().CurrentLanguageIndex;
        tray_->Translate();
    }
}

bool TDesktopApplication::PrepareApplicationDirectories(QString* errorBoxText) {
    // The namespace is needed: inside the class the plain name means this method, not the free
    // function.
    return morvane::PrepareApplicationDirectories(Program(), errorBoxText);
}

bool TDesktopApplication::LoadOptions() {
    TOptions& options = GlobalOptions();
    // Defaults are set first, so the options hold usable values even when loading fails. The
    // catalogue is copied in last and so has the final word on the values it covers.
    options = DefaultOptions();
    const bool loaded = morvane::LoadOptions(options, OptionsFilePath(Program().ApplicationDirectory));
    CopyCatalogueToOptions(options, Catalogue());
    return loaded;
}

void TDesktopApplication::ApplyDefaultOptions() {
    morvane::ApplyDefaultOptions(GlobalOptions());
    // Repeated here because resetting the options can overwrite what was taken from the catalogue.
    CopyCatalogueToOptions(GlobalOptions(), Catalogue());
}

bool TDesktopApplication::FolderExists(const QString& path) {
    return QFileInfo(path).isDir();
}

bool TDesktopApplication::CreateFolder(const QString& path) {
    // The documents folder the default log folder lies in need not exist in a fresh home.
    return QDir().mkpath(path);
}

void TDesktopApplication::ApplyProcessPriority(int priority) {
    SetProcessPriority(priority);
}

bool TDesktopApplication::LoadJobs() {
    return catalogue_.LoadJobsListAndJobs();
}

// The order follows the references: the windows come first, then the scheduler that uses them,
// then the closing and showing logic. The hooks capture only this and look the members up when
// called, so they can name objects made further down, but must not fire before those exist.
void TDesktopApplication::CreateWindows() {
    IDesktopWindow::THooks hooks;
    hooks.closeAttempt = [this] {
        closing_->CloseQuery();
    };
    hooks.quit = [this] {
        closing_->Quit();
    };
    hooks.shown = [this] {
        // Tells the first-show logic whether the scheduler is already running at the moment the
        // window appears.
        firstShow_->OnShow(scheduler_->IsEnabled());
    };
    hooks.endProgram = [this] {
        closing_->SessionEnding();
    };
    hooks.jobsLent = [this] {
        return forwarded_ && forwarded_->JobsLent();
    };
    // The scheduler does not exist yet, so the windows get a function that fetches it later and
    // returns null until then.
    TDesktopWindows created = CreateDesktopWindows(
        catalogue_, *prompt_, [this] { return scheduler_.get(); }, hooks);
    windows_.main = std::move(created.main);
    windows_.shutdownDialog = std::move(created.shutdownDialog);
    tickWindow_ = std::make_unique<TTickWindow>(*this);
    // Jobs are fetched through a function, so that reloaded jobs and jobs lent to a command-line
    // tool are taken into account each time the scheduler asks.
    scheduler_ =
        std::make_unique<TScheduler>([this] { return JobsForScheduler(); },
                                     TSchedulerServices{starter_, *tickWindow_, *windows_.shutdownDialog,
                                                        SystemPowerControl(), SystemElevation()},
                                     GlobalOptions(), commandLine_.Hide());
    closing_ = std::make_unique<TProgramClosing>([this] { return AllJobs(); }, *windows_.main, *prompt_);
    show_ = std::make_unique<TShowApplication>(*windows_.main, *this, *prompt_);
    firstShow_ = std::make_unique<TFirstShow>(commandLine_, catalogue_, *windows_.main, *this);
}

void TDesktopApplication::EnableScheduler() {
    // Kept apart from CreateWindows so that ticks begin when the closing logic, which a tick can
    // call, is in place.
    scheduler_->Enable();
}

std::optional<QString> TDesktopApplication::AskPassword() {
    return AskConfigurationPassword();
}

} // namespace morvane
