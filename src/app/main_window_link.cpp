// The windows the desktop program is built with: the main window first, then the dialogs its
// commands open; all are created once and reused until the program ends.

#include "app/main_window_link.h"

#include "core/jobs_catalogue.h"
#include "platform/power.h"
#include "platform/program_state.h"
#include "scheduler/scheduler_tick.h"
#include "ui/application_icon.h"
#include "ui/enter_password.h"
#include "ui/log_viewer.h"
#include "ui/main_window.h"
#include "ui/new_version_window.h"
#include "ui/restore/drive_image_guidance.h"
#include "ui/restore/restore_list.h"
#include "ui/shutdown_dialog.h"
#include "ui/widget_prompt.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace morvane {

namespace {

// Lets the free function AskConfigurationPassword reach the dialog, which is a member of
// TMainWindowLink. It is set at the end of that object's constructor and cleared in its
// destructor, so it is null before the windows exist and after they are gone. It does not own the
// dialog.
TEnterPasswordDialog* passwordWindow = nullptr;

// The main window as the application drives it, with the dialogs its commands open.
class TMainWindowLink final : public QObject, public IDesktopWindow {
public:
    // The window is given the dialogs when it is built, so the order of the members below matters:
    // log_, chooser_, restoreDialogs_ and guidance_ are constructed before window_ and destroyed
    // after it. The scheduler comes as a function because it may not exist yet; a null answer
    // counts as not busy.
    TMainWindowLink(TJobsCatalogue& catalogue, IUserPrompt& prompt, std::function<TScheduler*()> scheduler,
                    THooks hooks)
        : catalogue_(catalogue), hooks_(std::move(hooks)), log_(prompt), restoreDialogs_(chooser_, prompt),
          guidance_(SystemPowerControl(), prompt, [this] { hooks_.endProgram(); }),
          // The window's commands wait while a tick runs, and while a command-line tool has the jobs.
          window_(catalogue, prompt, log_, restoreDialogs_, guidance_, [this, scheduler] {
              const TScheduler* running = scheduler();
              return (running != nullptr && running->Busy()) || (hooks_.jobsLent && hooks_.jobsLent());
          }) {
        window_.setWindowIcon(ApplicationIcon());
        window_.setWindowTitle(QString::fromUtf16(ApplicationTitle) + u' ' +
                               QString::fromUtf16(ApplicationVersion));
        // Answers whether the window may close now. finishing_ is read again after closeAttempt
        // because FinishClose may run inside that hook and set it; the close is then accepted
        // instead of refused.
        window_.SetCloseQuery([this] {
            if (finishing_)
                return true;
            hooks_.closeAttempt();
            // The window hides itself after a refused close; without a notification area it goes
            // to the task bar instead.
            if (hideMinimises_ && !finishing_)
                QTimer::singleShot(0, &window_, [this] { window_.showMinimized(); });
            return finishing_;
        });
        connect(&window_, &TMainWindow::QuitRequested, this, [this] { hooks_.quit(); });
        window_.installEventFilter(this);
        passwordWindow = &password_;
    }
    ~TMainWindowLink() override { passwordWindow = nullptr; }

    QWidget* Widget() override { return &window_; }
    void ShowMinimised() override { window_.showMinimized(); }
    void SetHideMinimises(bool minimise) override { hideMinimises_ = minimise; }
    void JobsReloaded() override {
        // Nothing is rebuilt once closing has been requested. Otherwise the rows follow catalogue
        // order, so row i stands for catalogue_.At(i), the numbering StartRestore also uses.
        if (Program().ClosingRequested)
            return;
        std::vector<TJob*> jobs;
        for (int i = 0; i < catalogue_.Count(); ++i)
            jobs.push_back(&catalogue_.At(i));
        window_.JobRows().Refresh(jobs);
    }
    void Translate() override { window_.TranslateInterface(); }

    void RefreshAfterTick(const TSchedulerCounts& counts) override { window_.RefreshAfterTick(counts); }
    void CloseForElevatedInstance() override { window_.CloseForElevatedInstance(); }

    // Qt counts a minimised window as visible, so isVisible alone would report one that the user
    // cannot see.
    bool IsShowing() const override { return window_.isVisible() && !window_.isMinimized(); }
    void ShowWindow() override {
        window_.showNormal();
        window_.raise();
        window_.activateWindow();
    }

    void SaveFormPosAndView() override { window_.SaveFormPosAndView(); }
    // The window hides itself when its close is refused.
    void HideWindow() override {}
    void AppendEventsLine(const QString& line) override { window_.AppendEventsLine(line); }
    // finishing_ has to be set before close, or the close query would refuse. The explicit quit is
    // needed because main turns off quitting when the last window closes.
    void FinishClose() override {
        finishing_ = true;
        window_.close();
        QApplication::quit();
    }

    void StartRestore(TJob& job) override {
        // The window's command takes a row, so the job is looked up by address rather than by
        // name. A job that is not an object of this catalogue starts nothing.
        for (int row = 0; row < catalogue_.Count(); ++row) {
            if (&catalogue_.At(row) == &job)
                window_.Commands().Restore(row);
        }
    }
    void RemoveWithoutConfirmation(int row) override { window_.Commands().RemoveWithoutConfirmation(row); }
    void ImportJobFile(const QString& path) override { window_.Commands().Import(path); }

protected:
    // Runs before the window handles its own Show event and passes the result of the base class
    // on, so the window still receives the event.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Show)
            hooks_.shown();
        return QObject::eventFilter(watched, event);
    }

private:
    TJobsCatalogue& catalogue_;
    THooks hooks_;
    TLogWindow log_;
    TRestoreListWindow chooser_;
    TWidgetRestoreDialogs restoreDialogs_;
    TDriveImageRestoreWindow guidance_;
    TMainWindow window_;
    TEnterPasswordDialog password_;
    // False means that a close is refused, whoever asks for it. FinishClose sets it and nothing
    // resets it.
    bool finishing_ = false;
    bool hideMinimises_ = false;
};

// The shutdown warning; it reaches the scheduler's countdown, which exists only after the windows.
class TShutdownWarning final : public IShutdownDialog {
public:
    explicit TShutdownWarning(std::function<TScheduler*()> scheduler) : scheduler_(std::move(scheduler)) {}
    void ShowShutdownMessage(const QString& message) override {
        // Looked up at each message, because the scheduler is created after this object. While
        // there is none, the message is shown without a countdown being set here.
        if (TScheduler* scheduler = scheduler_())
            dialog_.SetCountdown(&scheduler->Countdown());
        dialog_.ShowShutdownMessage(message);
    }
    void CloseShutdownDialog() override { dialog_.CloseShutdownDialog(); }

private:
    std::function<TScheduler*()> scheduler_;
    TShutdownDialog dialog_;
};

} // namespace

TDesktopWindows CreateDesktopWindows(TJobsCatalogue& catalogue, IUserPrompt& prompt,
                                     std::function<TScheduler*()> scheduler, IDesktopWindow::THooks hooks) {
    TDesktopWindows windows;
    // This call gets a copy of the scheduler function; only the last use below may move it, or the
    // main window would be left with an empty one.
    windows.main = std::make_unique<TMainWindowLink>(catalogue, prompt, scheduler, std::move(hooks));
    windows.shutdownDialog = std::make_unique<TShutdownWarning>(std::move(scheduler));
    return windows;
}

std::unique_ptr<IUserPrompt> CreateUserPrompt() {
    return std::make_unique<TWidgetPrompt>();
}

std::optional<QString> AskConfigurationPassword() {
    // Gives the same answer as a cancelled dialog, so callers need no separate case for a start
    // without windows.
    if (passwordWindow == nullptr)
        return std::nullopt;
    return passwordWindow->EnterPassword();
}

QIcon ProgramIcon() {
    return ApplicationIcon();
}

std::unique_ptr<QWidget> CreateNewVersionWindow(TNewVersionController& controller) {
    return std::make_unique<TNewVersionWindow>(controller);
}

std::unique_ptr<IDesktopOpener> CreateDesktopOpener() {
    return std::make_unique<TDesktopOpener>();
}

} // namespace morvane
