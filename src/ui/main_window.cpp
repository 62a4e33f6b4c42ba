/*
 * Builds the application's main window and keeps the jobs list, events pane, menus and status bar
 * in step with the job catalogue. Actions are created first and shared by menus, tool bar and
 * buttons; triggering one hands the selected row to the command objects, after which the rows are
 * refreshed and the enabled states worked out again. A scheduler tick takes the same path through
 * RefreshAfterTick. commandState_ is the shared record of what the selected job allows, and
 * eventsWanted_ remembers the events pane height the user chose. Closing the window hides it
 * unless closeQuery_ agrees to a real close.
 */
#include "ui/main_window.h"

#include "control/job_wizard_commands.h"
#include "control/window_placement.h"
#include "i18n/catalogue_loader.h"
#include "i18n/translation.h"
#include "options/options.h"
#include "platform/program_state.h"
#include "ui/job_row_delegate.h"
#include "ui/open_job_dialog.h"
#include "ui/options_window.h"
#include "ui/qt_translations.h"
#include "ui/wizard/job_wizards.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace morvane {

namespace {

// Designed widths of the first three header sections; the last takes the rest.
constexpr int DesignedSectionWidths[] = {150, 340, 80};
// Serves both as the splitter's first events height and as the first eventsWanted_, so the two
// agree until the user drags the handle or a stored height is loaded.
constexpr int DesignedEventsHeight = 140;
// The rows of the jobs list a small window keeps room for before the events pane gets its chosen height.
constexpr int ListRoomRows = 10;

// Falls back to the "-symbolic" variant for themes that carry only that one. If both are missing
// the icon stays null and the action or button shows just its caption.
QIcon ThemeIcon(const QString& name) {
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull())
        icon = QIcon::fromTheme(name + QStringLiteral("-symbolic"));
    return icon;
}

// The captions with one keyboard mnemonic each, no two alike: the first letter of a word where it is
// free, else any free letter ("&Edit" and "E&vents", never Alt+E for both).
QStringList WithMnemonics(const QStringList& captions) {
    // Captions are served in order, so earlier ones get first choice. For File, Edit, Run, Tools,
    // Help, Events the first five take f, e, r, t and h; Events finds e taken, has no other word
    // start, and the second pass settles on v, giving "E&vents". Letters are compared in lower
    // case because Alt+E and Alt+e are the same key.
    QStringList marked;
    QSet<QChar> taken;
    for (const QString& caption : captions) {
        QString escaped = caption;
        // A literal ampersand is doubled so that Qt displays it instead of reading it as a
        // mnemonic mark. This has to come before the search, since the chosen index refers to the
        // escaped text.
        escaped.replace(u'&', QStringLiteral("&&"));
        qsizetype chosen = -1;
        // The first pass accepts word starts only, the second any letter. The chosen < 0 test in
        // the inner loop ends both passes at the first hit, so a word start found first is not
        // replaced by a later letter.
        for (const bool wordStartsOnly : {true, false}) {
            for (qsizetype i = 0; i < escaped.size() && chosen < 0; ++i) {
                const QChar c = escaped[i];
                const bool wordStart = i == 0 || escaped[i - 1].isSpace();
                if (c.isLetter() && (wordStart || !wordStartsOnly) && !taken.contains(c.toLower()))
                    chosen = i;
            }
        }
        // A caption whose letters are all taken, or that has none, is added without a mnemonic.
        // The result still has one entry per caption, which lets callers index it by position.
        if (chosen >= 0) {
            taken.insert(escaped[chosen].toLower());
            escaped.insert(chosen, u'&');
        }
        marked.append(escaped);
    }
    return marked;
}

// Adds the dots outside the translated text, so one catalogue entry serves captions with and
// without them.
QString Ellipsis(const QString& text, bool append) {
    return append ? text + QStringLiteral("...") : text;
}

} // namespace

// The order of the calls matters. Menus and tool bar need the actions, the tool bar needs the
// menus for its drop-downs, and the list needs rows_. ConnectCommands needs the list's selection
// model, which exists once the model is set, and TranslateInterface touches widgets from all the
// Create methods.
TMainWindow::TMainWindow(TJobsCatalogue& catalogue, IUserPrompt& prompt, IReportViewer& viewer,
                         IRestoreDialogs& restoreDialogs, IDriveImageRestoreGuidance& imageGuidance,
                         std::function<bool()> busy, TSettingsStore settings, QWidget* parent)
    : QMainWindow(parent), catalogue_(catalogue), prompt_(prompt), settings_(std::move(settings)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QString::fromUtf16(ApplicationTitle));
    wizardWindows_ = std::make_unique<TWizardWindows>(prompt, this);
    // busy is handed over here while it still holds its target. The next statement moves from it,
    // so swapping the two could leave the wizard commands with an empty function.
    wizardCommands_ = std::make_unique<TJobWizardCommands>(catalogue, prompt, *wizardWindows_, busy);
    commands_ =
        new TMainCommands(catalogue, prompt, viewer, restoreDialogs, imageGuidance, std::move(busy), this);
    openJobDialog_ = new TOpenJobDialog(prompt, this);
    optionsWindow_ = new TOptionsWindow(prompt, this);
    optionsCommand_ =
        std::make_unique<TOptionsCommand>(*optionsWindow_, prompt, SystemOptionsEffects(), GlobalOptions());
    commands_->SetImportDialog(openJobDialog_);
    // Duplicating a files job goes through the wizard commands, while the other duplicate handling
    // stays with commands_. The callback captures this and uses wizardCommands_, which is already
    // built at this point.
    commands_->SetFilesDuplicateEditor(
        [this](const TJob_FilesAndFolders& source, const QString& name, const QString& typed) {
            return wizardCommands_->DuplicateFilesJob(source, name, typed);
        });
    rows_ = new TJobRowsModel(this);
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateCentralArea();
    CreateStatusBar();
    ConnectCommands();
    UpdateLanguageMenu();
    TranslateInterface();
    RefreshRows();
    // With rows present the first one is selected, which already triggers ApplyCommandState
    // through currentRowChanged. The explicit call below covers the empty list, where no selection
    // change arrives to set the actions.
    if (rows_->rowCount() > 0)
        SelectRow(0);
    ApplyCommandState();
    // Wide enough for the tool bar's captions in the longer languages, within the screen.
    QSize size(1120, 600);
    // Caps both sides at nine tenths of the available screen. With 1024 x 768 available the cap is
    // about 922 x 691, so the window starts at 922 x 600.
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(size);
    // Runs last so that a stored placement overrides the default size, and so that a first start
    // is centred using the size just set.
    LoadFormPosAndView();
}

// Defaulted in this source file because std::unique_ptr needs complete types to delete what it
// holds, and the headers of the wizard classes are included here.
TMainWindow::~TMainWindow() = default;

// Captions are left empty here; TranslateInterface fills them in and does so again on a language
// change. Each action is one object shared by every menu, button and shortcut that uses it, so
// enabling or renaming it once changes it everywhere.
void TMainWindow::CreateActions() {
    // The window owns the action as its parent. An empty icon name or shortcut is skipped, leaving
    // the action without one.
    auto make = [this](const char* name, const QString& icon, const QKeySequence& shortcut = QKeySequence()) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        if (!icon.isEmpty())
            action->setIcon(ThemeIcon(icon));
        if (!shortcut.isEmpty())
            action->setShortcut(shortcut);
        return action;
    };
    newJobAction_ = make("newJobAction", QStringLiteral("document-new"), QKeySequence::New);
    importAction_ = make("importAction", QStringLiteral("document-open"), QKeySequence::Open);
    settingsAction_ = make("settingsAction", QStringLiteral("document-properties"), Qt::ALT | Qt::Key_Return);
    duplicateAction_ = make("duplicateAction", QStringLiteral("edit-copy"), Qt::CTRL | Qt::Key_D);
    renameAction_ = make("renameAction", QStringLiteral("format-text-direction-ltr"), Qt::Key_F2);
    removeAction_ = make("removeAction", QStringLiteral("edit-delete"), QKeySequence::Delete);
    backupAction_ = make("backupAction", QStringLiteral("document-save"), Qt::CTRL | Qt::Key_B);
    restoreAction_ = make("restoreAction", QStringLiteral("document-revert"), Qt::CTRL | Qt::Key_R);
    // This one action serves for both pausing and resuming: ApplyCommandState switches its caption
    // and icon, and its handler picks the command by the same flag.
    pauseAction_ = make("pauseAction", QStringLiteral("media-playback-pause"), Qt::CTRL | Qt::Key_P);
    resumeAction_ = make("resumeAction", QStringLiteral("media-playback-start"));
    cancelAction_ = make("cancelAction", QStringLiteral("process-stop"), Qt::CTRL | Qt::Key_Period);
    pauseAllAction_ = make("pauseAllAction", QString(), Qt::CTRL | Qt::SHIFT | Qt::Key_P);
    cancelAllAction_ = make("cancelAllAction", QString(), Qt::CTRL | Qt::SHIFT | Qt::Key_Period);
    viewLogAction_ = make("viewLogAction", QStringLiteral("text-x-generic"), Qt::CTRL | Qt::Key_L);
    viewHistoryAction_ =
        make("viewHistoryAction", QStringLiteral("document-open-recent"), Qt::CTRL | Qt::Key_H);
    optionsAction_ = make("optionsAction", QStringLiteral("preferences-system"), QKeySequence::Preferences);
    userGuideAction_ = make("userGuideAction", QStringLiteral("help-contents"), QKeySequence::HelpContents);
    supportAction_ = make("supportAction", QString());
    websiteAction_ = make("websiteAction", QString());
    aboutAction_ = make("aboutAction", QStringLiteral("help-about"));
    minimizeAction_ = make("minimizeAction", QString(), Qt::CTRL | Qt::Key_M);
    quitAction_ = make("quitAction", QStringLiteral("application-exit"), QKeySequence::Quit);
    moveUpAction_ = make("moveUpAction", QStringLiteral("go-up"), Qt::CTRL | Qt::Key_Up);
    moveDownAction_ = make("moveDownAction", QStringLiteral("go-down"), Qt::CTRL | Qt::Key_Down);
    // Kept apart from newJobAction_ so that the drop-down entry can have its own caption,
    // "Create...". Both raise NewJobRequested.
    createJobAction_ = make("createJobAction", QString());
}

// Titles stay empty until TranslateInterface sets them, because the mnemonics can only be shared
// out once all the captions are known. The menus hold the shared actions, so ApplyCommandState
// does not have to deal with each menu.
void TMainWindow::CreateMenus() {
    fileMenu_ = menuBar()->addMenu(QString());
    fileMenu_->addActions({newJobAction_, importAction_});
    fileMenu_->addSeparator();
    fileMenu_->addActions({minimizeAction_, quitAction_});
    editMenu_ = menuBar()->addMenu(QString());
    editMenu_->addActions({settingsAction_, renameAction_, duplicateAction_, removeAction_});
    editMenu_->addSeparator();
    editMenu_->addActions({moveUpAction_, moveDownAction_});
    runMenu_ = menuBar()->addMenu(QString());
    runMenu_->addActions({backupAction_, restoreAction_});
    runMenu_->addSeparator();
    runMenu_->addActions({pauseAction_, cancelAction_});
    runMenu_->addSeparator();
    runMenu_->addActions({pauseAllAction_, cancelAllAction_});
    toolsMenu_ = menuBar()->addMenu(QString());
    toolsMenu_->addAction(optionsAction_);
    toolsMenu_->addSeparator();
    toolsMenu_->addActions({viewHistoryAction_, viewLogAction_});
    // One menu object is used twice, as a submenu of Tools and as the drop-down of the log button.
    // It is refilled each time it is about to show, so both places list the logs of the currently
    // selected job.
    recentLogsMenu_ = new QMenu(this);
    recentLogsMenu_->setObjectName(QStringLiteral("recentLogsMenu"));
    connect(recentLogsMenu_, &QMenu::aboutToShow, this, &TMainWindow::FillLogMenu);
    // The drop-down's logs are also reachable from the keyboard, through the Tools menu.
    recentLogsItem_ = toolsMenu_->addMenu(recentLogsMenu_);
    toolsMenu_->addSeparator();
    languageMenu_ = toolsMenu_->addMenu(QString());
    languageMenu_->setObjectName(QStringLiteral("languageMenu"));
    // The exclusive group keeps a single language checked; UpdateLanguageMenu adds the entries.
    languageGroup_ = new QActionGroup(this);
    languageGroup_->setExclusive(true);
    helpMenu_ = menuBar()->addMenu(QString());
    helpMenu_->addActions({userGuideAction_, supportAction_, websiteAction_});
    helpMenu_->addSeparator();
    helpMenu_->addAction(aboutAction_);

    // The two context menus of the jobs list. ShowListMenu chooses between them by
    // commandState_.ListMenu, so a job at work is offered pause and cancel in place of edit and
    // run commands.
    idleJobMenu_ = new QMenu(this);
    idleJobMenu_->addActions({settingsAction_, duplicateAction_, renameAction_, removeAction_});
    idleJobMenu_->addSeparator();
    idleJobMenu_->addActions({backupAction_, restoreAction_});
    idleJobMenu_->addSeparator();
    idleJobMenu_->addAction(viewLogAction_);
    activeJobMenu_ = new QMenu(this);
    activeJobMenu_->addActions({pauseAction_, cancelAction_});
    activeJobMenu_->addSeparator();
    activeJobMenu_->addActions({pauseAllAction_, cancelAllAction_});
    newJobMenu_ = new QMenu(this);
    newJobMenu_->addActions({createJobAction_, importAction_});
    newJobMenu_->setDefaultAction(createJobAction_);
}

void TMainWindow::CreateToolBar() {
    QToolBar* bar = addToolBar(QString());
    bar->setObjectName(QStringLiteral("toolBar"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Built by hand because the button needs a drop-down beside its main click. Its caption, icon
    // and enabled state come from the default action, so only the tool tip is set separately, in
    // TranslateInterface.
    newJobButton_ = new QToolButton(bar);
    newJobButton_->setObjectName(QStringLiteral("newJobButton"));
    newJobButton_->setDefaultAction(newJobAction_);
    newJobButton_->setMenu(newJobMenu_);
    newJobButton_->setPopupMode(QToolButton::MenuButtonPopup);
    newJobButton_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->addWidget(newJobButton_);
    bar->addActions({importAction_, settingsAction_, duplicateAction_, renameAction_, removeAction_});
    bar->addSeparator();
    bar->addActions({backupAction_, restoreAction_, viewHistoryAction_});
    viewLogButton_ = new QToolButton(bar);
    viewLogButton_->setObjectName(QStringLiteral("viewLogButton"));
    // The button follows viewLogAction_, so when ApplyCommandState disables that action the
    // drop-down of recent logs becomes unavailable with it.
    viewLogButton_->setDefaultAction(viewLogAction_);
    viewLogButton_->setMenu(recentLogsMenu_);
    viewLogButton_->setPopupMode(QToolButton::MenuButtonPopup);
    viewLogButton_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->addWidget(viewLogButton_);
    bar->addSeparator();
    bar->addAction(optionsAction_);
    // Does not take aboutAction_ as its default action, because the captions differ: the button
    // reads "About..." and the menu entry "About". A click is simply passed on to the action.
    aboutButton_ = new QToolButton(bar);
    aboutButton_->setObjectName(QStringLiteral("aboutButton"));
    aboutButton_->setIcon(ThemeIcon(QStringLiteral("help-about")));
    aboutButton_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    connect(aboutButton_, &QToolButton::clicked, aboutAction_, &QAction::trigger);
    bar->addWidget(aboutButton_);
}

// Puts the jobs list with its move buttons above the events pane. The two panels are created
// without a parent and become the splitter's when they are added to it; the splitter in turn
// becomes the central widget.
void TMainWindow::CreateCentralArea() {
    auto* listPanel = new QWidget;
    auto* listLayout = new QHBoxLayout(listPanel);
    listLayout->setContentsMargins(4, 4, 4, 0);
    jobsList_ = new QTableView(listPanel);
    jobsList_->setObjectName(QStringLiteral("jobsList"));
    jobsList_->setModel(rows_);
    delegate_ = new TJobRowDelegate(jobsList_);
    jobsList_->setItemDelegate(delegate_);
    jobsList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    jobsList_->setSelectionMode(QAbstractItemView::SingleSelection);
    jobsList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    jobsList_->setShowGrid(false);
    jobsList_->setWordWrap(false);
    jobsList_->setFocusPolicy(Qt::StrongFocus);
    // Tab leaves the list for the next control; the arrow keys move within it.
    jobsList_->setTabKeyNavigation(false);
    jobsList_->setContextMenuPolicy(Qt::CustomContextMenu);
    QFont listFont = jobsList_->font();
    listFont.setPointSize(9);
    jobsList_->setFont(listFont);
    jobsList_->verticalHeader()->hide();
    jobsList_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // All rows have the same fixed height, worked out from the screen's DPI. BalanceSplitter reads
    // this value back to know how much room ten rows take.
    jobsList_->verticalHeader()->setDefaultSectionSize(TJobRowDelegate::RowHeight(logicalDpiY()));
    QHeaderView* header = jobsList_->horizontalHeader();
    header->setObjectName(QStringLiteral("jobsListHeader"));
    // Header clicks do nothing: the rows stand in the catalogue's own order, which the user
    // changes with the move commands.
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setStretchLastSection(true);
    // The bound must match the length of DesignedSectionWidths. The section after these three is
    // stretched to fill what is left.
    for (int i = 0; i < 3; ++i)
        header->resizeSection(i, DesignedSectionWidths[i]);
    // Key presses are handled when they reach the list itself, while a context menu event may
    // reach either the list or its viewport, so eventFilter watches both.
    jobsList_->installEventFilter(this);
    jobsList_->viewport()->installEventFilter(this);
    listLayout->addWidget(jobsList_, 1);

    auto* moveButtons = new QVBoxLayout;
    moveUpButton_ = new QToolButton(listPanel);
    moveUpButton_->setObjectName(QStringLiteral("moveUpButton"));
    moveUpButton_->setDefaultAction(moveUpAction_);
    moveUpButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    moveDownButton_ = new QToolButton(listPanel);
    moveDownButton_->setObjectName(QStringLiteral("moveDownButton"));
    moveDownButton_->setDefaultAction(moveDownAction_);
    moveDownButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    moveButtons->addWidget(moveUpButton_);
    moveButtons->addWidget(moveDownButton_);
    moveButtons->addStretch(1);
    listLayout->addLayout(moveButtons);

    auto* eventsPanel = new QWidget;
    eventsPanel->setObjectName(QStringLiteral("eventsPanel"));
    auto* eventsLayout = new QVBoxLayout(eventsPanel);
    eventsLayout->setContentsMargins(4, 0, 4, 0);
    auto* eventsHeader = new QHBoxLayout;
    eventsLabel_ = new QLabel(eventsPanel);
    saveEventsButton_ = new QToolButton(eventsPanel);
    saveEventsButton_->setObjectName(QStringLiteral("saveEventsButton"));
    saveEventsButton_->setIcon(ThemeIcon(QStringLiteral("document-save-as")));
    saveEventsButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    saveEventsButton_->setAutoRaise(true);
    eventsHeader->addWidget(eventsLabel_);
    eventsHeader->addStretch(1);
    eventsHeader->addWidget(saveEventsButton_);
    eventsLayout->addLayout(eventsHeader);
    eventsView_ = new QPlainTextEdit(eventsPanel);
    eventsView_->setObjectName(QStringLiteral("eventsView"));
    eventsView_->setReadOnly(true);
    eventsView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    eventsView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The label's mnemonic, such as the v in "E&vents", moves the focus to the events view. That
    // is why the label takes part in the same set of mnemonics as the menus.
    eventsLabel_->setBuddy(eventsView_);
    eventsLayout->addWidget(eventsView_, 1);

    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->addWidget(listPanel);
    splitter_->addWidget(eventsPanel);
    // Extra height goes to the jobs list, while the events pane keeps its size as far as possible.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setChildrenCollapsible(false);
    splitter_->setSizes({400, DesignedEventsHeight});
    eventsWanted_ = DesignedEventsHeight;
    // A resize shares the room anew, so a small window gives it to the jobs list first.
    splitter_->installEventFilter(this);
    // splitterMoved fires for a drag of the handle and not for setSizes, so eventsWanted_ records
    // the user's choice and is not overwritten by the heights BalanceSplitter sets. Index 1 is the
    // events panel, the second widget added.
    connect(splitter_, &QSplitter::splitterMoved, this,
            [this] { eventsWanted_ = splitter_->sizes().value(1); });
    setCentralWidget(splitter_);
}

void TMainWindow::CreateStatusBar() {
    statusJobs_ = new QLabel(this);
    statusRunning_ = new QLabel(this);
    statusCancelled_ = new QLabel(this);
    statusWeb_ = new QLabel(this);
    statusWeb_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusBar()->addWidget(statusJobs_);
    statusBar()->addWidget(statusRunning_);
    statusBar()->addWidget(statusCancelled_);
    statusBar()->addPermanentWidget(statusWeb_);
    // Starts with the catalogue's job count and nothing running or cancelled; later ticks bring
    // the scheduler's own counts. The texts are shown unconditionally here because the labels are
    // still blank.
    statusTexts_.Update(TSchedulerCounts{catalogue_.Count(), 0, 0});
    ShowStatusTexts();
}

// The handlers read SelectedRow() when the action fires, not when the connection is made, so they
// act on the selection of that moment. With nothing selected they pass -1 on to the command.
void TMainWindow::ConnectCommands() {
    connect(backupAction_, &QAction::triggered, this, [this] { commands_->Backup(SelectedRow()); });
    connect(restoreAction_, &QAction::triggered, this, [this] { commands_->Restore(SelectedRow()); });
    // Goes by the flag that also chose the caption, so the user gets the command that was on
    // display. The rows are refreshed here because pauseAction_ is not in the list of actions
    // further down that share a refresh handler.
    connect(pauseAction_, &QAction::triggered, this, [this] {
        if (commandState_.PauseIsResume)
            commands_->Resume(SelectedRow());
        else
            commands_->Pause(SelectedRow());
        RefreshRows();
    });
    connect(resumeAction_, &QAction::triggered, this, [this] { commands_->Resume(SelectedRow()); });
    connect(cancelAction_, &QAction::triggered, this, [this] { commands_->Cancel(SelectedRow()); });
    connect(pauseAllAction_, &QAction::triggered, this, [this] { commands_->PauseAll(); });
    connect(cancelAllAction_, &QAction::triggered, this, [this] { commands_->CancelAll(); });
    connect(viewLogAction_, &QAction::triggered, this, [this] { commands_->ViewLog(SelectedRow()); });
    connect(viewHistoryAction_, &QAction::triggered, this, [this] { commands_->ViewHistory(SelectedRow()); });
    connect(aboutAction_, &QAction::triggered, this, [this] { commands_->About(); });
    connect(userGuideAction_, &QAction::triggered, this, [this] { OpenUrl(TMainCommands::UserGuideUrl()); });
    connect(supportAction_, &QAction::triggered, this, [this] { OpenUrl(TMainCommands::SupportUrl()); });
    connect(websiteAction_, &QAction::triggered, this, [this] { OpenUrl(TMainCommands::WebsiteUrl()); });
    // Goes through closeEvent, which saves the placement and then hides the window unless
    // closeQuery_ allows a real close. Quit takes another path and only emits QuitRequested.
    connect(minimizeAction_, &QAction::triggered, this, &QWidget::close);
    connect(quitAction_, &QAction::triggered, this, &TMainWindow::QuitRequested);
    connect(moveUpAction_, &QAction::triggered, this, [this] { MoveSelected(true); });
    connect(moveDownAction_, &QAction::triggered, this, [this] { MoveSelected(false); });
    connect(newJobAction_, &QAction::triggered, this, &TMainWindow::NewJobRequested);
    connect(createJobAction_, &QAction::triggered, this, &TMainWindow::NewJobRequested);
    connect(importAction_, &QAction::triggered, this, [this] { commands_->Import(); });
    // The selection is noted before the wizard opens, as the refresh afterwards may change it. A
    // negative row means no job was created, and nothing is refreshed. The new job is selected
    // only if it is the sole job and nothing was selected before; otherwise the user's selection
    // stays.
    connect(this, &TMainWindow::NewJobRequested, this, [this] {
        const bool noneSelected = SelectedRow() < 0;
        const int row = wizardCommands_->NewJob();
        if (row < 0)
            return;
        RefreshRows();
        if (noneSelected && catalogue_.Count() == 1)
            SelectRow(row);
        ApplyCommandState();
    });
    // The rows are refreshed only if the edit reports a change, but the command state is worked
    // out either way, since the job's status may have moved on while the wizard was open.
    connect(this, &TMainWindow::SettingsRequested, this, [this](int row) {
        if (wizardCommands_->EditJob(row))
            RefreshRows();
        ApplyCommandState();
    });
    connect(optionsAction_, &QAction::triggered, this, &TMainWindow::OptionsRequested);
    connect(this, &TMainWindow::OptionsRequested, this, [this] { optionsCommand_->Run(); });
    connect(settingsAction_, &QAction::triggered, this, [this] { Q_EMIT SettingsRequested(SelectedRow()); });
    connect(duplicateAction_, &QAction::triggered, this, [this] { commands_->Duplicate(SelectedRow()); });
    connect(renameAction_, &QAction::triggered, this, [this] { commands_->Rename(SelectedRow()); });
    connect(removeAction_, &QAction::triggered, this, [this] { commands_->Remove(SelectedRow()); });
    // The rows follow the catalogue at once: a removed job's row must not outlive its job.
    connect(commands_, &TMainCommands::CatalogueChanged, this, [this](int row) {
        FlushEventsLog();
        RefreshRows();
        if (row >= 0 || SelectedRow() >= rows_->rowCount())
            SelectRow(row);
        ApplyCommandState();
    });
    // Carries no row, so the selection is left as it is while the events, rows and actions catch
    // up.
    connect(commands_, &TMainCommands::CatalogueCommandDone, this, [this] {
        FlushEventsLog();
        RefreshRows();
        ApplyCommandState();
    });
    connect(saveEventsButton_, &QToolButton::clicked, this, [this] { events_.SaveToFile(prompt_); });
    connect(jobsList_, &QWidget::customContextMenuRequested, this, &TMainWindow::ShowListMenu);
    // Follows the enabled state of the settings action, so a double click opens nothing while the
    // selected job does not allow editing.
    connect(jobsList_, &QAbstractItemView::doubleClicked, this, [this] {
        if (settingsAction_->isEnabled())
            settingsAction_->trigger();
    });
    // The connection belongs to the selection model created when the list got its model. Giving
    // the list another model would replace that object, and this connection would have to be made
    // again.
    connect(jobsList_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { ApplyCommandState(); });
    // The job's state changes at once on these; the row shows it without waiting for the tick.
    for (QAction* action :
         {backupAction_, restoreAction_, cancelAction_, pauseAllAction_, cancelAllAction_, resumeAction_})
        connect(action, &QAction::triggered, this, [this] {
            // Qt runs slots in the order they were connected, so this comes after the command's
            // own handler above. Connecting it earlier would refresh the rows before the command
            // had changed anything.
            RefreshRows();
            ApplyCommandState();
        });
    connect(commands_, &TMainCommands::RestoreStepDone, this, [this] {
        RefreshRows();
        ApplyCommandState();
    });
}

// The pointers do not own the jobs and follow the catalogue's order, so row n of the list is job n
// of the catalogue. They hold only as long as the jobs do, which is why each catalogue change is
// followed by RefreshRows.
std::vector<TJob*> TMainWindow::Jobs() const {
    std::vector<TJob*> jobs;
    jobs.reserve(catalogue_.Count());
    for (int i = 0; i < catalogue_.Count(); ++i)
        jobs.push_back(&catalogue_.At(i));
    return jobs;
}

// Once the program is closing, the rows keep their last content and the catalogue is not read
// again.
void TMainWindow::RefreshRows() {
    if (Program().ClosingRequested)
        return;
    rows_->Refresh(Jobs());
}

// Returns -1 when nothing is selected. The list allows a single selected row, so the first entry
// is the whole selection.
int TMainWindow::SelectedRow() const {
    const QModelIndexList selected = jobsList_->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// A row out of range, -1 included, clears both the selection and the current row. Otherwise the
// two are set together, and a change of current row triggers ApplyCommandState. Choosing the row
// that is already current raises no such signal, so callers that need fresh states call
// ApplyCommandState themselves.
void TMainWindow::SelectRow(int row) {
    if (row < 0 || row >= rows_->rowCount()) {
        jobsList_->selectionModel()->clear();
        return;
    }
    const QModelIndex index = rows_->index(row, 0);
    jobsList_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
}

// Derives every job-dependent action from the selected job's status. The status is loaded once, so
// all the decisions below rest on the same value even if the job moves on meanwhile. No job gives
// an empty status, and the previous command state is an input to the new one.
void TMainWindow::ApplyCommandState() {
    const TJob* job = rows_->JobAt(SelectedRow());
    const std::optional<TJobStatus> status =
        job ? std::optional<TJobStatus>(job->Run.Status.load()) : std::nullopt;
    commandState_ = CommandStateFor(status, commandState_);
    const bool idle = commandState_.IdleJobCommands;
    for (QAction* action : {viewLogAction_, viewHistoryAction_, recentLogsItem_, settingsAction_,
                            duplicateAction_, renameAction_, removeAction_})
        action->setEnabled(idle);
    // The first row cannot go up nor the last one down. With 3 rows, row 0 can only move down, and
    // row 2 can only move up, as 2 + 1 is not below 3.
    moveUpAction_->setEnabled(job && SelectedRow() > 0);
    moveDownAction_->setEnabled(job && SelectedRow() + 1 < rows_->rowCount());
    backupAction_->setEnabled(commandState_.RunBackupRestore);
    restoreAction_->setEnabled(commandState_.RunBackupRestore);
    pauseAction_->setEnabled(commandState_.RunPauseCancel);
    cancelAction_->setEnabled(commandState_.RunPauseCancel);
    resumeAction_->setEnabled(commandState_.RunPauseCancel && commandState_.PauseIsResume);
    const QString pauseText = commandState_.PauseIsResume ? Translate(QStringLiteral("Resume"))
                                                          : Translate(QStringLiteral("Pause"));
    // This runs on every tick, so the caption and icon are set only when the caption really
    // changes.
    if (pauseAction_->text() != pauseText) {
        pauseAction_->setText(pauseText);
        pauseAction_->setIcon(ThemeIcon(commandState_.PauseIsResume
                                            ? QStringLiteral("media-playback-start")
                                            : QStringLiteral("media-playback-pause")));
    }
}

void TMainWindow::ShowStatusTexts() {
    statusJobs_->setText(statusTexts_.Jobs());
    statusRunning_->setText(statusTexts_.Running());
    statusCancelled_->setText(statusTexts_.Cancelled());
}

// Does nothing when Flush reports no news, which leaves the user's text selection and scroll
// position in the pane undisturbed between changes.
void TMainWindow::FlushEventsLog() {
    if (!events_.Flush())
        return;
    QScrollBar* scroll = eventsView_->verticalScrollBar();
    // Read before the text is replaced, because setPlainText resets the scroll bar.
    const int position = scroll->value();
    eventsView_->setPlainText(events_.Lines().join(u'\n'));
    // Follow the newest line, unless the user is reading the panel.
    scroll->setValue(eventsView_->hasFocus() ? position : scroll->maximum());
}

// Shows a single line at once instead of waiting for the next tick, with the same scrolling rule
// as FlushEventsLog.
void TMainWindow::AppendEventsLine(const QString& line) {
    events_.AppendLine(line);
    QScrollBar* scroll = eventsView_->verticalScrollBar();
    const int position = scroll->value();
    eventsView_->setPlainText(events_.Lines().join(u'\n'));
    scroll->setValue(eventsView_->hasFocus() ? position : scroll->maximum());
}

// The rows are refreshed before the command state, which looks up the selected job through them.
// The status labels are touched only if the counts changed their texts. Nothing is updated once
// the program is closing.
void TMainWindow::RefreshAfterTick(const TSchedulerCounts& counts) {
    if (Program().ClosingRequested)
        return;
    FlushEventsLog();
    RefreshRows();
    ApplyCommandState();
    if (statusTexts_.Update(counts))
        ShowStatusTexts();
}

// An ordinary close: closeEvent saves the placement, and the window really closes only if
// closeQuery_ agrees, otherwise it is hidden.
void TMainWindow::CloseForElevatedInstance() {
    close();
}

// The position is in the viewport's coordinates and is mapped to the screen at the end.
// eventFilter has already noted in contextMenuByMouse_ whether the mouse or the keyboard asked for
// the menu, as the signal itself does not tell.
void TMainWindow::ShowListMenu(const QPoint& position) {
    QPoint at = position;
    if (contextMenuByMouse_) {
        // The row under the pointer becomes the selected one; empty space leaves none selected.
        const QModelIndex index = jobsList_->indexAt(position);
        SelectRow(index.isValid() ? index.row() : -1);
    } else if (const int row = SelectedRow(); row >= 0) {
        // From the keyboard: the selected row's menu, under that row.
        at = jobsList_->visualRect(rows_->index(row, 0)).bottomLeft();
    }
    // Needed even if the selection did not change: the job may have started or finished since the
    // last tick, and ListMenu decides which menu appears. If neither kind applies, no menu is
    // shown.
    ApplyCommandState();
    QMenu* menu = commandState_.ListMenu == TJobListMenu::IdleJob     ? idleJobMenu_
                  : commandState_.ListMenu == TJobListMenu::ActiveJob ? activeJobMenu_
                                                                      : nullptr;
    if (menu)
        menu->popup(jobsList_->viewport()->mapToGlobal(at));
}

// Clearing comes first, so a job that does not allow the idle commands gets an empty menu and not
// the entries of an earlier one.
void TMainWindow::FillLogMenu() {
    recentLogsMenu_->clear();
    const int row = SelectedRow();
    if (!commandState_.IdleJobCommands)
        return;
    for (const QString& caption : commands_->LogMenuEntries(row)) {
        // The row and caption are captured as the menu is filled, so an entry opens the log of the
        // job it was listed for. The caption is what identifies the log to OpenLogEntry.
        QAction* item = recentLogsMenu_->addAction(caption);
        connect(item, &QAction::triggered, this,
                [this, row, caption] { commands_->OpenLogEntry(row, caption); });
    }
}

// The move command returns the job's row after the move, and selecting it keeps the selection on
// the same job. The rows are refreshed first so that SelectRow works on the new order.
void TMainWindow::MoveSelected(bool up) {
    const int row = SelectedRow();
    if (row < 0)
        return;
    const int moved = up ? commands_->MoveUp(row) : commands_->MoveDown(row);
    RefreshRows();
    SelectRow(moved);
    ApplyCommandState();
}

void TMainWindow::OpenUrl(const QString& url) {
    commands_->OpenAddress(url);
}

// Each column of the table is one language, with its first cell as the menu caption. An empty
// column still gets an entry, so positions and column numbers stay equal. Call this once: it adds
// entries without clearing the menu.
void TMainWindow::UpdateLanguageMenu() {
    const TTranslationCatalogue& catalogue = Catalogue();
    for (int column = 0; column < catalogue.Table.size(); ++column) {
        const QStringList& cells = catalogue.Table[column];
        QAction* item = languageMenu_->addAction(cells.isEmpty() ? QString() : cells.first());
        item->setCheckable(true);
        item->setData(column);
        item->setChecked(column == catalogue.CurrentLanguageIndex);
        languageGroup_->addAction(item);
        connect(item, &QAction::triggered, this, [this, column] { SetInterfaceLanguage(column); });
    }
}

void TMainWindow::SetInterfaceLanguage(int index) {
    // The namespace is spelled out to reach the free function; the bare name would find this
    // member and call it again. If the switch is refused, the interface keeps its present texts.
    if (!morvane::SetInterfaceLanguage(index, settings_))
        return;
    for (QAction* item : languageGroup_->actions())
        item->setChecked(item->data().toInt() == index);
    // The options object gets the catalogue's new index and table, because the options command
    // works on this same object and would otherwise hold the previous language.
    TOptions& options = GlobalOptions();
    options.Language.iLanguage = Catalogue().CurrentLanguageIndex;
    options.Language.Translations = Catalogue().Table;
    LoadQtTranslations(Catalogue().CurrentLanguageCode);
    TranslateInterface();
}

// Sets the translated captions from the constructor and after each language change, so it must be
// able to run repeatedly. The dots depend on the language: German gets none added to Settings and
// Rename, Polish none to Rename and Restore. The code is put in lower case first, so "DE" and "de"
// count alike.
void TMainWindow::TranslateInterface() {
    const QString code = Catalogue().CurrentLanguageCode.toLower();
    const bool de = code == u"de";
    const bool pl = code == u"pl";
    newJobAction_->setText(Ellipsis(Translate(QStringLiteral("New Job")), true));
    duplicateAction_->setText(Translate(QStringLiteral("Duplicate")));
    settingsAction_->setText(Ellipsis(Translate(QStringLiteral("Settings")), !de));
    importAction_->setText(Ellipsis(Translate(QStringLiteral("Import")), true));
    createJobAction_->setText(Translate(QStringLiteral("Create...")));
    renameAction_->setText(Ellipsis(Translate(QStringLiteral("Rename")), !de && !pl));
    removeAction_->setText(Translate(QStringLiteral("Remove")));
    backupAction_->setText(Translate(QStringLiteral("Backup")));
    restoreAction_->setText(Ellipsis(Translate(QStringLiteral("Restore")), !pl));
    viewHistoryAction_->setText(Ellipsis(Translate(QStringLiteral("History")), true));
    viewLogAction_->setText(Ellipsis(Translate(QStringLiteral("Log")), true));
    pauseAllAction_->setText(Translate(QStringLiteral("Pause All")));
    cancelAllAction_->setText(Translate(QStringLiteral("Cancel All")));
    optionsAction_->setText(Ellipsis(Translate(QStringLiteral("Options")), true));
    userGuideAction_->setText(Translate(QStringLiteral("User Guide")));
    supportAction_->setText(Translate(QStringLiteral("Support")));
    websiteAction_->setText(Translate(QStringLiteral("Website")));
    aboutAction_->setText(Translate(QStringLiteral("About")));
    // Takes the current command state into account, so a paused job keeps its Resume caption
    // through a language change.
    pauseAction_->setText(commandState_.PauseIsResume ? Translate(QStringLiteral("Resume"))
                                                      : Translate(QStringLiteral("Pause")));
    resumeAction_->setText(Translate(QStringLiteral("Resume")));
    cancelAction_->setText(Translate(QStringLiteral("Cancel")));
    quitAction_->setText(Translate(QStringLiteral("Quit")));
    minimizeAction_->setText(Translate(QStringLiteral("Minimize")));
    moveUpAction_->setText(Translate(QStringLiteral("Move Up")));
    moveDownAction_->setText(Translate(QStringLiteral("Move Down")));
    // The menus and the events pane share one set of mnemonics; the menus come first, in their order.
    const QStringList mnemonics =
        WithMnemonics({Translate(QStringLiteral("File")), Translate(QStringLiteral("Edit")),
                       Translate(QStringLiteral("Run")), Translate(QStringLiteral("Tools")),
                       Translate(QStringLiteral("Help")), Translate(QStringLiteral("Events"))});
    // The positions follow the list passed to WithMnemonics above: five menus, then the events
    // label at 5. Reordering that list means changing these indices too.
    fileMenu_->setTitle(mnemonics[0]);
    editMenu_->setTitle(mnemonics[1]);
    runMenu_->setTitle(mnemonics[2]);
    toolsMenu_->setTitle(mnemonics[3]);
    helpMenu_->setTitle(mnemonics[4]);
    languageMenu_->setTitle(Translate(QStringLiteral("Language")));
    recentLogsMenu_->setTitle(Translate(QStringLiteral("Recent Logs")));
    eventsLabel_->setText(mnemonics[5]);
    saveEventsButton_->setText(Translate(QStringLiteral("Save to file...")));
    saveEventsButton_->setToolTip(Translate(QStringLiteral("Save to file...")));
    aboutButton_->setText(Ellipsis(Translate(QStringLiteral("About")), true));
    // Copies the caption set earlier in this method, dots included, so it has to stay after that
    // line.
    newJobButton_->setToolTip(newJobAction_->text());
    jobsList_->setAccessibleName(Translate(QStringLiteral("Jobs")));
    eventsView_->setAccessibleName(Translate(QStringLiteral("Events")));
    rows_->Retranslate();

    // The labels are made wide enough for their widest texts, so they do not shift as the counts
    // change from tick to tick. The widths depend on the translated words and are therefore
    // measured again for each language.
    const QFontMetrics metrics(statusBar()->font());
    // Room for the text plus the label's frame.
    const int pad = metrics.horizontalAdvance(QStringLiteral("00"));
    statusJobs_->setMinimumWidth(metrics.horizontalAdvance(TStatusBarTexts::WidestJobs()) + pad);
    statusRunning_->setMinimumWidth(metrics.horizontalAdvance(TStatusBarTexts::WidestRunning()) + pad);
    statusCancelled_->setMinimumWidth(metrics.horizontalAdvance(TStatusBarTexts::WidestCancelled()) + pad);
    const QString web = QString::fromUtf16(MakerWebAddress) + QStringLiteral("   ");
    statusWeb_->setText(web);
    statusWeb_->setMinimumWidth(metrics.horizontalAdvance(web + QStringLiteral("0000000")));
    if (statusTexts_.Retranslate())
        ShowStatusTexts();
}

// Applies whatever part of the placement was stored; a missing value keeps what the window already
// has. With nothing stored at all the window is centred on its screen at its default size.
void TMainWindow::LoadFormPosAndView() {
    const TWindowPlacement placement = TWindowPlacement::Load(settings_);
    if (!placement.AnyStored()) {
        if (const QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
        return;
    }
    // Moving an edge with moveLeft or moveTop keeps the size, and setWidth or setHeight keeps the
    // top left corner, so each stored value can be applied without disturbing the others. Negative
    // positions are accepted, but sizes must be above zero.
    QRect frame = geometry();
    if (placement.X)
        frame.moveLeft(*placement.X);
    if (placement.Y)
        frame.moveTop(*placement.Y);
    if (placement.Width && *placement.Width > 0)
        frame.setWidth(*placement.Width);
    if (placement.Height && *placement.Height > 0)
        frame.setHeight(*placement.Height);
    resize(frame.size());
    move(frame.topLeft());
    if (placement.EventsHeight && *placement.EventsHeight > 0) {
        // The wish is stored as well as applied. If the splitter has no height yet,
        // BalanceSplitter returns at once and the next resize event uses the stored value.
        eventsWanted_ = *placement.EventsHeight;
        BalanceSplitter();
    }
    // Comes after the resize and move, so that leaving the maximised state returns the window to
    // the stored normal geometry.
    if (placement.Maximised)
        setWindowState(*placement.Maximised ? (windowState() | Qt::WindowMaximized)
                                            : (windowState() & ~Qt::WindowMaximized));
}

// For a maximised window the normal geometry is stored along with the flag; storing the
// screen-filling size would leave nothing sensible to return to.
void TMainWindow::SaveFormPosAndView() {
    TWindowPlacement placement;
    const bool maximised = isMaximized();
    const QRect frame = maximised ? normalGeometry() : geometry();
    // pos() includes the window frame, as move() expects on loading, while the width and height
    // leave it out, as resize() expects. With a title bar 30 high and the content at 130, pos()
    // gives 100; storing 130 would push the window down by 30 at each start.
    placement.X = pos().x();
    placement.Y = pos().y();
    if (maximised) {
        placement.X = frame.x();
        placement.Y = frame.y();
    }
    placement.Width = frame.width();
    placement.Height = frame.height();
    placement.Maximised = maximised;
    // Stores the height the user chose, not the present one, so a pane squeezed by a small window
    // gets its full height back in a larger one.
    placement.EventsHeight = eventsWanted_;
    placement.Save(settings_);
}

// Shares out the height left after the handle. The list's room is its header, its frame at top and
// bottom, and ten rows: a header of 24, a frame of 1 and rows of 20 give 24 + 2 + 200 = 226.
// Before the first layout there may be no height to share, and the sizes are left alone.
void TMainWindow::BalanceSplitter() {
    const int total = splitter_->contentsRect().height() - splitter_->handleWidth();
    if (total <= 0)
        return;
    const int listRoom = jobsList_->horizontalHeader()->sizeHint().height() + 2 * jobsList_->frameWidth() +
                         ListRoomRows * jobsList_->verticalHeader()->defaultSectionSize();
    const int events = EventsPaneHeight(total, eventsWanted_, listRoom);
    // The two sizes add up to the total, so the splitter has nothing to scale. eventsWanted_ is
    // left unchanged for the next resize.
    splitter_->setSizes({total - events, events});
}

// The placement is saved first, so it is kept whether the window closes or just hides. Without a
// closeQuery_, or when it returns false, the event is refused and the window is hidden while the
// program goes on.
void TMainWindow::closeEvent(QCloseEvent* event) {
    SaveFormPosAndView();
    if (closeQuery_ && closeQuery_()) {
        event->accept();
        return;
    }
    event->ignore();
    hide();
}

// Handles the splitter's resizes, the origin of context menus, and the list's keys. The first two
// are only observed and still go on to their widget; returning true is reserved for keys that the
// list itself must not see.
bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == splitter_ && event->type() == QEvent::Resize)
        BalanceSplitter();
    // Recorded before the list handles the event and emits customContextMenuRequested, so
    // ShowListMenu finds the right value.
    if ((watched == jobsList_ || watched == jobsList_->viewport()) && event->type() == QEvent::ContextMenu)
        contextMenuByMouse_ = static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse;
    if (watched != jobsList_ || event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const int row = SelectedRow();
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Ctrl+Up and Ctrl+Down are the shortcuts of the move actions, so they must not change the
        // selection here.
        if (key->modifiers() & Qt::ControlModifier)
            return QMainWindow::eventFilter(watched, event);
        // With nothing selected row is -1: Down gives 0 and selects the first row, while Up gives
        // -2 and reaches the same row through the second branch. At either end of the list the
        // selection stays put, and the key is still consumed.
        if (const int next = row + (key->key() == Qt::Key_Up ? -1 : 1); next >= 0 && next < rows_->rowCount())
            SelectRow(next);
        else if (row < 0 && rows_->rowCount() > 0)
            SelectRow(0);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Works like a double click, and consumes the key even when settings are disabled.
        if (settingsAction_->isEnabled())
            settingsAction_->trigger();
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Only Up and Down move through the list.
        return true;
    default:
        // Other keys, Tab among them, keep their usual handling.
        return QMainWindow::eventFilter(watched, event);
    }
}

} // namespace morvane
