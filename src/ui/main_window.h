#pragma once

#include "control/command_state.h"
#include "control/events_model.h"
#include "control/job_rows_model.h"
#include "control/main_commands.h"
#include "control/options_dialog.h"
#include "control/status_bar_texts.h"
#include "platform/settings_store.h"
#include "scheduler/scheduler_tick.h"

#include <QMainWindow>
#include <QUrl>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTableView;
class QToolButton;

namespace morvane {

class TJobRowDelegate;
class TOpenJobDialog;
class TOptionsWindow;
class TJobWizardCommands;
class TWizardWindows;

// The main window: the job list with its run, log and help commands, the events panel and the status
// bar. It is thin: rows come from TJobRowsModel, commands are TMainCommands, and everything is
// refreshed by the scheduler's tick through ISchedulerWindow.
//
// New Job and Settings open the job wizards (TJobWizardCommands); Import, Duplicate, Rename and Remove
// are TMainCommands' catalogue commands; Options opens TOptionsWindow through TOptionsCommand. Quit only
// asks (QuitRequested); the application decides.
class TMainWindow final : public QMainWindow, public ISchedulerWindow {
    Q_OBJECT
public:
    // Everything passed in must outlive the window. `busy` is the scheduler's Busy(). `settings` keeps
    // the window placement and the interface language.
    TMainWindow(TJobsCatalogue& catalogue, IUserPrompt& prompt, IReportViewer& viewer,
                IRestoreDialogs& restoreDialogs, IDriveImageRestoreGuidance& imageGuidance,
                std::function<bool()> busy, TSettingsStore settings = TSettingsStore(),
                QWidget* parent = nullptr);
    ~TMainWindow() override;

    // ISchedulerWindow: events, rows, command state and counters, once per tick.
    void RefreshAfterTick(const TSchedulerCounts& counts) override;
    void CloseForElevatedInstance() override;

    // Asked on every close attempt (after the placement is saved): true lets the window close, false
    // hides it instead. Without a query the window hides.
    void SetCloseQuery(std::function<bool()> query) { closeQuery_ = std::move(query); }

    // Sets every fixed caption in the current interface language.
    void TranslateInterface();
    // Adds one checkable item per catalogue language to the Language menu.
    void UpdateLanguageMenu();
    // Applies the stored placement (at creation) and stores the present one (on every close attempt).
    void LoadFormPosAndView();
    void SaveFormPosAndView();
    // Moves the pending events into the panel and trims it.
    void FlushEventsLog();
    // Adds a line to the events panel as it is, without a time stamp.
    void AppendEventsLine(const QString& line);

    // The selected job's row, or -1.
    int SelectedRow() const;
    void SelectRow(int row);

    TMainCommands& Commands() { return *commands_; }
    TOptionsCommand& OptionsCommand() { return *optionsCommand_; }
    // The dialogs of New Job and Settings.
    TWizardWindows& WizardWindows() { return *wizardWindows_; }
    TJobRowsModel& JobRows() { return *rows_; }
    const TEventsModel& Events() const { return events_; }

Q_SIGNALS:
    void NewJobRequested();
    void SettingsRequested(int row);
    void OptionsRequested();
    void QuitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateCentralArea();
    void CreateStatusBar();
    void ConnectCommands();
    std::vector<TJob*> Jobs() const;
    void RefreshRows();
    void ApplyCommandState();
    void ShowStatusTexts();
    void ShowListMenu(const QPoint& position);
    void FillLogMenu();
    void SetInterfaceLanguage(int index);
    void MoveSelected(bool up);
    void OpenUrl(const QString& url);
    // Gives the events pane the height the user chose as far as the jobs list keeps its room.
    void BalanceSplitter();

    TJobsCatalogue& catalogue_;
    IUserPrompt& prompt_;
    TSettingsStore settings_;
    TMainCommands* commands_ = nullptr;
    TOpenJobDialog* openJobDialog_ = nullptr;
    TOptionsWindow* optionsWindow_ = nullptr;
    std::unique_ptr<TOptionsCommand> optionsCommand_;
    std::unique_ptr<TWizardWindows> wizardWindows_;
    std::unique_ptr<TJobWizardCommands> wizardCommands_;
    TJobRowsModel* rows_ = nullptr;
    TJobRowDelegate* delegate_ = nullptr;
    TEventsModel events_;
    TStatusBarTexts statusTexts_;
    TCommandState commandState_;
    std::function<bool()> closeQuery_;
    // The events pane's height as last set by dragging the splitter or by the stored placement.
    int eventsWanted_ = 0;

    // The commands, shared by the menus, the tool bar and the list menus.
    QAction* newJobAction_ = nullptr;
    QAction* importAction_ = nullptr;
    QAction* settingsAction_ = nullptr;
    QAction* duplicateAction_ = nullptr;
    QAction* renameAction_ = nullptr;
    QAction* removeAction_ = nullptr;
    QAction* backupAction_ = nullptr;
    QAction* restoreAction_ = nullptr;
    QAction* pauseAction_ = nullptr;  // carries Resume while the selected job is paused
    QAction* resumeAction_ = nullptr; // the list menu's own Resume
    QAction* cancelAction_ = nullptr;
    QAction* pauseAllAction_ = nullptr;
    QAction* cancelAllAction_ = nullptr;
    QAction* viewLogAction_ = nullptr;
    QAction* viewHistoryAction_ = nullptr;
    QAction* optionsAction_ = nullptr;
    QAction* userGuideAction_ = nullptr;
    QAction* supportAction_ = nullptr;
    QAction* websiteAction_ = nullptr;
    QAction* aboutAction_ = nullptr;
    QAction* minimizeAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    QAction* moveUpAction_ = nullptr;
    QAction* moveDownAction_ = nullptr;
    QAction* createJobAction_ = nullptr;

    QMenu* fileMenu_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QMenu* runMenu_ = nullptr;
    QMenu* toolsMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QMenu* languageMenu_ = nullptr;
    QActionGroup* languageGroup_ = nullptr;
    QMenu* idleJobMenu_ = nullptr;
    QMenu* activeJobMenu_ = nullptr;
    QMenu* newJobMenu_ = nullptr;
    QMenu* recentLogsMenu_ = nullptr;
    QAction* recentLogsItem_ = nullptr;
    bool contextMenuByMouse_ = true;
    QToolButton* newJobButton_ = nullptr;
    QToolButton* viewLogButton_ = nullptr;
    QToolButton* aboutButton_ = nullptr;
    QTableView* jobsList_ = nullptr;
    QToolButton* moveUpButton_ = nullptr;
    QToolButton* moveDownButton_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QLabel* eventsLabel_ = nullptr;
    QToolButton* saveEventsButton_ = nullptr;
    QPlainTextEdit* eventsView_ = nullptr;
    QLabel* statusJobs_ = nullptr;
    QLabel* statusRunning_ = nullptr;
    QLabel* statusCancelled_ = nullptr;
    QLabel* statusWeb_ = nullptr;
};

} // namespace morvane
