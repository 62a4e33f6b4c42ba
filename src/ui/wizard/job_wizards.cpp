/*
 * Shows the wizards that edit a backup job and the dialog that starts a new one. The windows only
 * carry values: Run() takes the caller's wizard object, Load() copies it into the fields and
 * Store() copies the fields back, while the wizard object decides about pages and saving. Back and
 * Next follow one round: store, let the wizard act, refresh from it. Slow disk questions go
 * through LookUp(), and the navigation buttons are held while one is open. The wizard pointer is
 * set only for the duration of Run().
 */
#include "ui/wizard/job_wizards.h"

#include "control/source_tree_model.h"
#include "control/user_prompt.h"
#include "i18n/translation.h"
#include "ui/screen_fit.h"
#include "ui/widget_prompt.h"
#include "ui/wizard/wizard_parts.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <limits>

namespace morvane {

namespace {

QStringList Headings(bool files) {
    // The position of a heading is its page number, so the order has to match the order in which
    // the pages are added to the stack. Index 2 is the method page for files and the schedule page
    // for a drive image, which has no method page.
    QStringList headings{Translate(QStringLiteral("What do you want to backup?")),
                         Translate(QStringLiteral("Where to store your backup?"))};
    if (files)
        headings.append(Translate(QStringLiteral("Choose backup method")));
    headings.append(Translate(QStringLiteral("When to start backup?")));
    return headings;
}

// Gives each object the name tests and accessibility tools find it by.
void NameObjects(std::initializer_list<std::pair<QObject*, const char*>> objects) {
    for (const auto& [object, name] : objects)
        object->setObjectName(QString::fromLatin1(name));
}

QSpinBox* NumberField(QWidget* parent) {
    auto* box = new QSpinBox(parent);
    // A spin box goes from 0 to 99 by default and silently cuts other values; with the full range
    // a stored 500 is shown, and stored again, as 500.
    box->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return box;
}

// Enter on a checkable item toggles it, as Space does, rather than moving the wizard on.
class ToggleOnEnter final : public QObject {
public:
    using QObject::QObject;
    // Returning true eats the key press, so it never reaches the dialog, where Enter would press
    // the default button Next. Whatever is not an Enter on a checkable item returns false and is
    // handled as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* view = qobject_cast<QAbstractItemView*>(watched);
        if (!view || event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        const QModelIndex index = view->currentIndex();
        // Covers both the main Enter key and the one on the number pad. In an empty view the
        // current index is invalid and has no flags, so the key passes through.
        if ((key != Qt::Key_Return && key != Qt::Key_Enter) || !(index.flags() & Qt::ItemIsUserCheckable))
            return false;
        // A partly checked item counts as unchecked here, so Enter makes it fully checked.
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // The change goes through the model, as a click on the box does, so the model can react in
        // the same way to both.
        view->model()->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        return true;
    }
};

// Down or F4 on a button with a drop-down menu opens the menu, as on a drop-down list: Save && Run is
// otherwise out of a keyboard user's reach, Space pressing Save itself.
class MenuOnDown final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* button = qobject_cast<QToolButton*>(watched);
        // A button without a menu keeps the normal meaning of the keys.
        if (!button || event->type() != QEvent::KeyPress || !button->menu())
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Down && key != Qt::Key_F4)
            return false;
        // Does not return until the menu is closed; a chosen entry has fired its action by then.
        button->showMenu();
        return true;
    }
};

} // namespace

// Builds the frame that both wizards share: heading, page stack and buttons. The derived windows
// add their pages and connect Back themselves, while Next and Save reach them through
// NextClicked() and SaveClicked(). Texts stay empty until TranslateButtons() runs.
TWizardWindow::TWizardWindow(IUserPrompt& prompt, QWidget* parent)
    : QDialog(parent), headingLabel_(new QLabel(this)), pages_(new QStackedWidget(this)),
      backButton_(new QPushButton(this)), nextButton_(new QPushButton(this)),
      saveButton_(new QToolButton(this)), cancelButton_(new QPushButton(this)), prompt_(prompt),
      offThread_(new TOffThreadCalls(this)) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    NameObjects({{headingLabel_, "headingLabel"},
                 {pages_, "pages"},
                 {backButton_, "backButton"},
                 {nextButton_, "nextButton"},
                 {saveButton_, "saveButton"},
                 {cancelButton_, "cancelButton"}});
    QFont headingFont = headingLabel_->font();
    headingFont.setBold(true);
    // A 10 point font gives a 13 point heading.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
    headingLabel_->setFont(headingFont);

    auto* menu = new QMenu(saveButton_);
    saveOnlyAction_ = menu->addAction(QString());
    saveAndRunAction_ = menu->addAction(QString());
    NameObjects({{saveOnlyAction_, "saveOnlyAction"}, {saveAndRunAction_, "saveAndRunAction"}});
    saveButton_->setMenu(menu);
    // The button has two parts: its face saves, the arrow beside it opens the menu.
    saveButton_->setPopupMode(QToolButton::MenuButtonPopup);
    saveButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The filter is a child of the button it watches, so both go together.
    saveButton_->installEventFilter(new MenuOnDown(saveButton_));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QWidget* button :
         std::initializer_list<QWidget*>{backButton_, nextButton_, saveButton_, cancelButton_})
        buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(headingLabel_);
    layout->addWidget(pages_, 1);
    layout->addLayout(buttons);

    connect(nextButton_, &QPushButton::clicked, this, [this] { NextClicked(); });
    // The button's face and the menu's first entry do the same; the second entry alone asks for a
    // run after saving.
    connect(saveButton_, &QToolButton::clicked, this, [this] { SaveClicked(wrSave); });
    connect(saveOnlyAction_, &QAction::triggered, this, [this] { SaveClicked(wrSave); });
    connect(saveAndRunAction_, &QAction::triggered, this, [this] { SaveClicked(wrSaveAndRun); });
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 480);
}

void TWizardWindow::TranslateButtons() {
    backButton_->setText(morvane::Translate(QStringLiteral("Back")));
    nextButton_->setText(morvane::Translate(QStringLiteral("Next")));
    saveButton_->setText(morvane::Translate(QStringLiteral("Save")));
    saveOnlyAction_->setText(morvane::Translate(QStringLiteral("Save")));
    // The doubled ampersand shows as one.
    saveAndRunAction_->setText(morvane::Translate(QStringLiteral("Save && Run")));
    cancelButton_->setText(morvane::Translate(QStringLiteral("Cancel")));
}

// Shows the state the wizard is in and changes nothing in it. A page number without a heading
// gives an empty heading, not an error.
void TWizardWindow::ShowPage(const TWizardPages& pages, const QStringList& headings) {
    pages_->setCurrentIndex(pages.Page());
    headingLabel_->setText(headings.value(pages.Page()));
    backButton_->setEnabled(pages.BackEnabled());
    nextButton_->setEnabled(pages.NextEnabled());
    // The buttons get their state before the focus is set, since a disabled button does not take
    // it. On a page without a Next the focus goes to Save.
    saveButton_->setEnabled(pages.SaveEnabled());
    (pages.NextEnabled() ? static_cast<QWidget*>(nextButton_) : saveButton_)->setFocus();
    // Comes last, because the lines above have just enabled the buttons from the wizard's state;
    // without it a refresh during a lookup would release them too early.
    if (lookups_ > 0)
        HoldButtons();
}

// Cancel is left out on purpose of this list: the user can leave the window while a slow disk is
// still being asked.
void TWizardWindow::HoldButtons() {
    backButton_->setEnabled(false);
    nextButton_->setEnabled(false);
    saveButton_->setEnabled(false);
}

void TWizardWindow::ShowModal() {
    // Enter means Next wherever the focus is, never a button that merely sits beside a field.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);
    nextButton_->setDefault(true);
    // The captions and fields are filled in by now, so the minimum size the window is fitted with
    // is the real one.
    FitToScreen(*this);
    // Blocks until the window is closed in whatever way; the two lines after it run for a save and
    // for a cancel alike.
    exec();
    // Gives the next showing a number of its own, and the count of open lookups starts again at
    // zero, so a lookup left open by a cancel does not hold the buttons next time.
    ++showing_;
    lookups_ = 0;
}

// ---- files and folders

TFilesWizardWindow::TFilesWizardWindow(IUserPrompt& prompt, QWidget* parent)
    : TWizardWindow(prompt, parent), sourceTree_(new TSourceTreeModel({}, this)),
      sourcesView_(new QTreeView(this)), viewAsListLabel_(new QLabel(this)),
      showHiddenBox_(new QCheckBox(this)), filterBox_(new QComboBox(this)),
      extensionsEdit_(new QLineEdit(this)), externalDiskButton_(new QRadioButton(this)),
      externalPathEdit_(new QLineEdit(this)), chooseExternalButton_(new QPushButton(this)),
      networkButton_(new QRadioButton(this)), networkBox_(new TNetworkBox(prompt, this)),
      mirrorButton_(new QRadioButton(this)), fullButton_(new QRadioButton(this)),
      incrementalButton_(new QRadioButton(this)), fullEverySpin_(NumberField(this)),
      keepSpin_(NumberField(this)), removeOldFirstBox_(new QCheckBox(this)),
      schedulePage_(new TSchedulePage(prompt, this)), listViewer_(new TListViewerWindow(this)) {
    NameObjects({{this, "filesWizard"},
                 {sourceTree_, "sourceTree"},
                 {sourcesView_, "sourcesView"},
                 {viewAsListLabel_, "viewAsListLabel"},
                 {showHiddenBox_, "showHiddenBox"},
                 {filterBox_, "filterBox"},
                 {extensionsEdit_, "extensionsEdit"},
                 {externalDiskButton_, "externalDiskButton"},
                 {externalPathEdit_, "externalPathEdit"},
                 {chooseExternalButton_, "chooseExternalButton"},
                 {networkButton_, "networkButton"},
                 {networkBox_, "networkBox"},
                 {mirrorButton_, "mirrorButton"},
                 {fullButton_, "fullButton"},
                 {incrementalButton_, "incrementalButton"},
                 {fullEverySpin_, "fullEverySpin"},
                 {keepSpin_, "keepSpin"},
                 {removeOldFirstBox_, "removeOldFirstBox"},
                 {schedulePage_, "schedulePage"},
                 {listViewer_, "listViewer"}});
    sourcesView_->setModel(sourceTree_);
    sourcesView_->header()->hide();
    sourcesView_->installEventFilter(new ToggleOnEnter(sourcesView_));
    // The label holds an HTML link, see UpdateListLink(); the link is what makes it clickable.
    viewAsListLabel_->setTextFormat(Qt::RichText);
    viewAsListLabel_->setCursor(Qt::PointingHandCursor);
    // Three empty entries that Translate() names by index. Their order is that of the TFilterType
    // values, since Load() and Store() cast between the two.
    for (int i = 0; i < 3; ++i)
        filterBox_->addItem(QString());

    // Sources
    auto* sources = new QWidget;
    // The page gets its owner when it is added to the stack. ShowPage() uses the wizard's page
    // number as the stack index, so the order of adding has to stay sources, destination, method,
    // schedule.
    auto* sourcesLayout = new QVBoxLayout(sources);
    sourcesLayout->addWidget(sourcesView_, 1);
    auto* under = new QHBoxLayout;
    under->addWidget(viewAsListLabel_);
    under->addStretch();
    under->addWidget(showHiddenBox_);
    sourcesLayout->addLayout(under);
    auto* filter = new QHBoxLayout;
    filter->addWidget(filterBox_);
    filter->addWidget(extensionsEdit_, 1);
    sourcesLayout->addLayout(filter);
    pages_->addWidget(sources);

    // Destination
    auto* destination = new QWidget;
    auto* destinationLayout = new QVBoxLayout(destination);
    destinationLayout->addWidget(externalDiskButton_);
    auto* externalRow = new QHBoxLayout;
    externalRow->addWidget(externalPathEdit_, 1);
    externalRow->addWidget(chooseExternalButton_);
    destinationLayout->addLayout(externalRow);
    destinationLayout->addWidget(networkButton_);
    destinationLayout->addWidget(networkBox_);
    destinationLayout->addStretch();
    // Checking one button of the group unchecks the other, so Store() can read the network button
    // alone.
    auto* destinationChoice = new QButtonGroup(destination);
    destinationChoice->addButton(externalDiskButton_);
    destinationChoice->addButton(networkButton_);
    pages_->addWidget(destination);

    // Method
    auto* method = new QWidget;
    auto* methodLayout = new QGridLayout(method);
    methodLayout->addWidget(mirrorButton_, 0, 0, 1, 3);
    methodLayout->addWidget(fullButton_, 1, 0, 1, 3);
    methodLayout->addWidget(incrementalButton_, 2, 0, 1, 3);
    // Captions 0 and 1 stand on either side of the number of increments, 2 and 3 on either side of
    // the number of copies to keep; Translate() and ApplyEnabling() address them by these indexes.
    for (int i = 0; i < 4; ++i)
        methodCaptions_.append(new QLabel(method));
    methodLayout->addWidget(methodCaptions_[0], 3, 0);
    methodLayout->addWidget(fullEverySpin_, 3, 1);
    methodLayout->addWidget(methodCaptions_[1], 3, 2);
    methodLayout->addWidget(methodCaptions_[2], 4, 0);
    methodLayout->addWidget(keepSpin_, 4, 1);
    methodLayout->addWidget(methodCaptions_[3], 4, 2);
    methodLayout->addWidget(removeOldFirstBox_, 5, 0, 1, 3);
    methodLayout->setRowStretch(6, 1);
    methodLayout->setColumnStretch(2, 1);
    auto* methodChoice = new QButtonGroup(method);
    for (QRadioButton* button : {mirrorButton_, fullButton_, incrementalButton_})
        methodChoice->addButton(button);
    pages_->addWidget(method);

    pages_->addWidget(schedulePage_);

    connect(sourceTree_, &TSourceTreeModel::SelectionChanged, this, &TFilesWizardWindow::UpdateListLink);
    connect(showHiddenBox_, &QCheckBox::toggled, sourceTree_, &TSourceTreeModel::SetShowHidden);
    // The signal also fires when Load() changes the index, so the extension field follows a loaded
    // filter as it does a chosen one.
    connect(filterBox_, &QComboBox::currentIndexChanged, this, [this] { ApplyEnabling(); });
    for (QRadioButton* button :
         {externalDiskButton_, networkButton_, mirrorButton_, fullButton_, incrementalButton_})
        connect(button, &QRadioButton::toggled, this, [this] { ApplyEnabling(); });
    // Connected to clicked, not toggled: setChecked() in Load() emits no click, so opening a job
    // does not put the choice to the wizard again or bring up its message.
    const std::pair<QRadioButton*, TBackupType> methods[] = {
        {mirrorButton_, btSync}, {fullButton_, btFull}, {incrementalButton_, btInc}};
    for (const auto& [button, type] : methods)
        connect(button, &QRadioButton::clicked, this, [this, type = type] {
            if (const std::optional<TWizardMessage> message = wizard_->ChooseBackupType(type))
                ShowWizardMessage(prompt_, *message);
        });
    connect(chooseExternalButton_, &QPushButton::clicked, this, [this] {
        // A cancelled folder dialog leaves the typed path as it was.
        if (const auto folder = prompt_.ChooseFolder(
                morvane::Translate(QStringLiteral("Choose an output folder")), QString()))
            externalPathEdit_->setText(*folder);
    });
    connect(viewAsListLabel_, &QLabel::linkActivated, this, [this] {
        // The list comes from the tree, not from the wizard's Sources, which are only as fresh as
        // the last Store().
        listViewer_->ShowList(sourceTree_->Selection());
        listViewer_->exec();
    });
    connect(backButton_, &QPushButton::clicked, this, [this] {
        // Stored before stepping back, so what was typed on the page is kept and the wizard
        // decides on current values.
        Store();
        wizard_->Back();
        Refresh();
    });
}

// Runs at the start of each Run(), so a language changed between two showings takes effect. The
// link under the tree is not set here, as its text also needs the count; Load() takes care of it.
void TFilesWizardWindow::Translate() {
    TranslateButtons();
    filterBox_->setItemText(0, morvane::Translate(QStringLiteral("No filters")));
    filterBox_->setItemText(1, morvane::Translate(QStringLiteral("Include only extensions:")));
    filterBox_->setItemText(2, morvane::Translate(QStringLiteral("Exclude extensions:")));
    extensionsEdit_->setAccessibleName(morvane::Translate(QStringLiteral("Extensions")));
    showHiddenBox_->setText(morvane::Translate(QStringLiteral("Show hidden folders")));
    externalDiskButton_->setText(morvane::Translate(QStringLiteral("External device (path):")));
    // The fields without a label of their own are named after what they hold, for screen readers.
    externalPathEdit_->setAccessibleName(externalDiskButton_->text());
    sourcesView_->setAccessibleName(morvane::Translate(QStringLiteral("What do you want to backup?")));
    chooseExternalButton_->setText(morvane::Translate(QStringLiteral("Choose...")));
    networkButton_->setText(morvane::Translate(QStringLiteral("Network storage (SMB share):")));
    networkBox_->Translate();
    mirrorButton_->setText(morvane::Translate(
        QStringLiteral("Mirror (update files in destination to maintain a mirror copy of the sources)")));
    fullButton_->setText(
        morvane::Translate(QStringLiteral("Full (create full copy of the sources every time)")));
    // The doubled ampersand shows as one.
    incrementalButton_->setText(morvane::Translate(
        QStringLiteral("Incremental (copy new and modified files && folders since previous backup)")));
    methodCaptions_[0]->setText(morvane::Translate(QStringLiteral("Create full copy after every ")));
    methodCaptions_[1]->setText(morvane::Translate(QStringLiteral("increments")));
    methodCaptions_[2]->setText(morvane::Translate(QStringLiteral("To save space on device, keep only")));
    methodCaptions_[3]->setText(morvane::Translate(QStringLiteral("last full copies")));
    // A number between two captions is read out with both.
    fullEverySpin_->setAccessibleName(methodCaptions_[0]->text().trimmed() + u' ' +
                                      methodCaptions_[1]->text());
    // Trimming drops a caption's outer spaces, so the joined name has a single space between its
    // two parts.
    keepSpin_->setAccessibleName(methodCaptions_[2]->text().trimmed() + u' ' + methodCaptions_[3]->text());
    removeOldFirstBox_->setText(
        morvane::Translate(QStringLiteral("Remove old copies BEFORE starting new backup")));
    schedulePage_->Translate();
}

void TFilesWizardWindow::UpdateListLink() {
    // With three folders selected the link reads "View as list (3)". The translated text is
    // escaped because the label is rich text, where an ampersand or angle bracket would be read as
    // markup. The link target is a mere placeholder; the handler ignores it.
    viewAsListLabel_->setText(QStringLiteral("<a href=\"list\" style=\"color:#0965b0\">%1 (%2)</a>")
                                  .arg(morvane::Translate(QStringLiteral("View as list")).toHtmlEscaped())
                                  .arg(sourceTree_->Selection().size()));
}

// Copies the wizard object into the fields. Several of these setters fire signals that end in
// ApplyEnabling(), which reads only the fields, so it does no harm that some are not loaded yet;
// Refresh() sets the final state afterwards.
void TFilesWizardWindow::Load() {
    const TFilesWizard& w = *wizard_;
    // The saved selection is applied to the freshly read tree, so the reload has to come first.
    sourceTree_->Reload();
    sourceTree_->SetSelection(w.Sources);
    // The keyboard starts on the first folder (the home folder), ready to be opened.
    sourcesView_->setCurrentIndex(sourceTree_->index(0, 0));
    filterBox_->setCurrentIndex(static_cast<int>(w.FilterType));
    extensionsEdit_->setText(w.Extensions);
    // In an exclusive group the checked button cannot be unchecked directly. Going from disk to
    // network, the first call therefore has no effect and the second one switches both; with both
    // calls either direction works.
    externalDiskButton_->setChecked(!w.Destination.Network);
    networkButton_->setChecked(w.Destination.Network);
    externalPathEdit_->setText(w.Destination.LocalPath);
    networkBox_->Load(w.Destination);
    mirrorButton_->setChecked(w.BackupType == btSync);
    fullButton_->setChecked(w.BackupType == btFull);
    incrementalButton_->setChecked(w.BackupType == btInc);
    fullEverySpin_->setValue(w.FullBackupEveryCopies);
    keepSpin_->setValue(w.FullCopiesToKeep);
    removeOldFirstBox_->setChecked(w.RemoveOldFirst);
    schedulePage_->Load(w.Schedule);
    // Called directly so that the count and the language are right even when the selection did not
    // change.
    UpdateListLink();
}

// Copies all fields back, whichever page is showing, so values on other pages are never behind.
// Needs wizard_ to be set.
void TFilesWizardWindow::Store() {
    TFilesWizard& w = *wizard_;
    w.Sources = sourceTree_->Selection();
    w.FilterType = static_cast<TFilterType>(filterBox_->currentIndex());
    w.Extensions = extensionsEdit_->text();
    w.Destination.Network = networkButton_->isChecked();
    // The local path is stored even when the network is chosen, so changing the destination does
    // not lose it.
    w.Destination.LocalPath = externalPathEdit_->text();
    networkBox_->Store(w.Destination);
    // Incremental is what remains when neither of the other two is checked.
    w.BackupType = mirrorButton_->isChecked() ? btSync : fullButton_->isChecked() ? btFull : btInc;
    w.FullBackupEveryCopies = fullEverySpin_->value();
    w.FullCopiesToKeep = keepSpin_->value();
    w.RemoveOldFirst = removeOldFirstBox_->isChecked();
    schedulePage_->Store(w.Schedule);
}

// Works from the fields, not from the wizard object, so a click takes effect at once without a
// Store().
void TFilesWizardWindow::ApplyEnabling() {
    extensionsEdit_->setEnabled(filterBox_->currentIndex() != 0);
    const bool network = networkButton_->isChecked();
    externalPathEdit_->setEnabled(!network);
    chooseExternalButton_->setEnabled(!network);
    networkBox_->setEnabled(network);
    // Mirror turns off both numbers and the removal box; a full backup allows the copies to keep
    // but not the increments; incremental allows everything.
    const bool fullEvery = incrementalButton_->isChecked();
    const bool keep = !mirrorButton_->isChecked();
    methodCaptions_[0]->setEnabled(fullEvery);
    methodCaptions_[1]->setEnabled(fullEvery);
    fullEverySpin_->setEnabled(fullEvery);
    for (QWidget* widget : std::initializer_list<QWidget*>{methodCaptions_[2], methodCaptions_[3], keepSpin_,
                                                           removeOldFirstBox_})
        widget->setEnabled(keep);
}

// Brings the page, buttons and focus in line with the wizard, but does not reload the fields;
// callers that changed a field's value in the wizard have to set that field themselves.
void TFilesWizardWindow::Refresh() {
    ShowPage(*wizard_, Headings(true));
    // Comes after ShowPage(), which gives the focus to a button, and before the lines below,
    // because a field that is still disabled would not take the focus. On the method and schedule
    // pages the focus stays on the button.
    ApplyEnabling();
    // The page's first field takes the keyboard.
    if (wizard_->Page() == TFilesWizard::pgSources)
        sourcesView_->setFocus();
    else if (wizard_->Page() == TFilesWizard::pgDestination && externalDiskButton_->isChecked())
        externalPathEdit_->setFocus();
    else if (wizard_->Page() == TFilesWizard::pgDestination)
        networkBox_->FocusPath();
}

void TFilesWizardWindow::NextClicked() {
    Store();
    // Asked after Store(), so the answer is about the path now in the field. An empty result means
    // there is no folder to look for, and the wizard is moved on at once.
    const QString folder = wizard_->FolderToCheck();
    if (folder.isEmpty()) {
        MoveOn(std::nullopt);
        return;
    }
    // The first function does the disk work with its own copy of the path and touches no window;
    // the second receives the result. If the path differs by then, the answer is dropped and the
    // page is only refreshed, so Next has to be pressed again.
    LookUp([folder] { return LocalFolderExists(folder); },
           [this, folder](bool exists) {
               // The answer is for the folder that was typed when Next was pressed.
               if (wizard_->FolderToCheck() == folder)
                   MoveOn(exists);
               else
                   Refresh();
           });
}

// `folderExists` is nullopt when no folder was looked up, which is different from false, a folder
// that was not found.
void TFilesWizardWindow::MoveOn(std::optional<bool> folderExists) {
    // The wizard gets a function for showing a list of sources, so it can put one before the user
    // without knowing the window that does it.
    wizard_->Next(
        prompt_,
        [this](const QStringList& sources) {
            listViewer_->ShowList(sources);
            listViewer_->exec();
        },
        folderExists);
    // The normalised extension text is shown as it will be stored.
    extensionsEdit_->setText(wizard_->Extensions);
    // Shows whatever page the wizard is on now, whether or not it moved.
    Refresh();
}

void TFilesWizardWindow::SaveClicked(TWizardResult result) {
    // Stored first so that Save() judges the fields as they stand. When it returns false the
    // window stays open with everything typed still there.
    Store();
    if (wizard_->Save(prompt_, result))
        accept();
}

void TFilesWizardWindow::Run(TFilesWizard& wizard, const QString& title) {
    // Set before anything else, since Load(), Store() and Refresh() all use it. The caller's
    // object has to outlive the call, and it is edited in place.
    wizard_ = &wizard;
    // Clears the outcome of an earlier run, so a cancel cannot be mistaken for that run's save.
    wizard.ResetResult();
    setWindowTitle(title);
    Translate();
    Load();
    schedulePage_->ResetAddTime();
    Refresh();
    if (!wizard.Sources.isEmpty())
        // A source of an opened job may have gone since it was saved: it is no longer offered.
        LookUp([sources = wizard.Sources] { return MissingSources(sources); },
               [this](const QStringList& missing) {
                   // The ticks are read again because the user may have changed them while the
                   // disks were asked. If A and B were saved, C was ticked meanwhile and B turns
                   // out to be missing, the result is A and C; starting from the saved list would
                   // lose C.
                   wizard_->Sources = sourceTree_->Selection();
                   wizard_->DropSources(missing);
                   sourceTree_->SetSelection(wizard_->Sources);
                   UpdateListLink();
                   Refresh();
               });
    ShowModal();
    // Runs after a cancel as well, so the wizard object ends up with the fields as they were left;
    // the result, not the values, tells whether to save. It has to come before the pointer is
    // cleared.
    Store();
    wizard_ = nullptr;
}

// ---- drive image

TImageWizardWindow::TImageWizardWindow(IUserPrompt& prompt, QWidget* parent)
    : TWizardWindow(prompt, parent), drivesList_(new QListWidget(this)), diskButton_(new QRadioButton(this)),
      diskBox_(new QComboBox(this)), networkButton_(new QRadioButton(this)),
      networkBox_(new TNetworkBox(prompt, this)), keepVersionsBox_(new QCheckBox(this)),
      versionsEdit_(new QLineEdit(this)), schedulePage_(new TSchedulePage(prompt, this)) {
    NameObjects({{this, "driveImageWizard"},
                 {drivesList_, "drivesList"},
                 {diskButton_, "diskButton"},
                 {diskBox_, "diskBox"},
                 {networkButton_, "networkButton"},
                 {networkBox_, "networkBox"},
                 {keepVersionsBox_, "keepVersionsBox"},
                 {versionsEdit_, "versionsEdit"},
                 {schedulePage_, "schedulePage"}});
    // The list itself is the first page, without a widget around it. The order disks, destination,
    // schedule has to match the page numbers and Headings(false).
    pages_->addWidget(drivesList_);

    auto* destination = new QWidget;
    auto* layout = new QVBoxLayout(destination);
    auto* diskRow = new QHBoxLayout;
    diskRow->addWidget(diskButton_);
    diskRow->addWidget(diskBox_, 1);
    layout->addLayout(diskRow);
    layout->addWidget(networkButton_);
    layout->addWidget(networkBox_);
    auto* versionsRow = new QHBoxLayout;
    versionsRow->addWidget(keepVersionsBox_);
    versionsRow->addWidget(versionsEdit_);
    versionsRow->addStretch();
    layout->addLayout(versionsRow);
    layout->addStretch();
    // The box for keeping versions stays outside the group, so it can be ticked with either
    // destination.
    auto* choice = new QButtonGroup(destination);
    choice->addButton(diskButton_);
    choice->addButton(networkButton_);
    pages_->addWidget(destination);
    pages_->addWidget(schedulePage_);

    for (QAbstractButton* button :
         std::initializer_list<QAbstractButton*>{diskButton_, networkButton_, keepVersionsBox_})
        connect(button, &QAbstractButton::toggled, this, [this] { ApplyEnabling(); });
    connect(backButton_, &QPushButton::clicked, this, [this] {
        Store();
        wizard_->Back();
        Refresh();
    });
}

void TImageWizardWindow::Translate() {
    TranslateButtons();
    diskButton_->setText(morvane::Translate(QStringLiteral("Disk:")));
    diskBox_->setAccessibleName(diskButton_->text());
    drivesList_->setAccessibleName(morvane::Translate(QStringLiteral("What do you want to backup?")));
    networkButton_->setText(morvane::Translate(QStringLiteral("Network")));
    networkBox_->Translate();
    // The box's general captions are replaced by the drive image's own, which is why this follows
    // its Translate().
    networkBox_->SetCaptions(morvane::Translate(QStringLiteral("Network path:")),
                             morvane::Translate(QStringLiteral("Set Password")) + QStringLiteral("..."));
    keepVersionsBox_->setText(
        morvane::Translate(QStringLiteral("Keep the following number of backup versions:")));
    versionsEdit_->setAccessibleName(keepVersionsBox_->text());
    schedulePage_->Translate();
}

void TImageWizardWindow::Load() {
    const TImageWizard& w = *wizard_;
    // Empties the list left from an earlier run. ShowVolumes() also sets volumesShown_, so the
    // flag has to be taken back on the next line; until the real volumes arrive, Store() then
    // leaves the saved drives alone.
    ShowVolumes({});
    volumesShown_ = false;
    // Asking a disk for its size can wait for it to spin up.
    LookUp([] { return MachineVolumes(); },
           [this](const QList<TVolumeEntry>& volumes) {
               ShowVolumes(volumes);
               // The first Refresh() ran with an empty list, so this one is what puts the keyboard
               // on the first drive.
               Refresh();
           });
    diskButton_->setChecked(!w.Destination.Network);
    networkButton_->setChecked(w.Destination.Network);
    networkBox_->Load(w.Destination);
    keepVersionsBox_->setChecked(w.KeepVersions);
    versionsEdit_->setText(w.VersionsToKeep);
    schedulePage_->Load(w.Schedule);
}

void TImageWizardWindow::ShowVolumes(const QList<TVolumeEntry>& volumes) {
    TImageWizard& w = *wizard_;
    // The wizard's list of volumes is replaced together with the widgets, so both describe the
    // same drives in the same order.
    w.Volumes.clear();
    for (const TVolumeEntry& volume : volumes)
        w.Volumes.append(volume.RootPath);
    drivesList_->clear();
    diskBox_->clear();
    for (const TVolumeEntry& volume : volumes) {
        auto* item = new QListWidgetItem(volume.DisplayText(), drivesList_);
        // The root path travels with the entry, since the shown text is meant for reading and is
        // not used to find the drive again.
        item->setData(Qt::UserRole, volume.RootPath);
        // The entry can be ticked but not selected, so the tick is the one mark that counts.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(w.CheckedDrives.contains(volume.RootPath) ? Qt::Checked : Qt::Unchecked);
        diskBox_->addItem(volume.DisplayText(), volume.RootPath);
    }
    // Adding the first entry makes it current, so the index is set in any case. A saved drive that
    // is not among the volumes gives -1, which leaves the box without a choice rather than on some
    // other disk.
    diskBox_->setCurrentIndex(diskBox_->findData(w.DestinationDrive));
    volumesShown_ = true;
}

void TImageWizardWindow::Store() {
    TImageWizard& w = *wizard_;
    // Before the volumes arrive the list and the box are empty, and storing them would replace the
    // saved destination drive with an empty path. Pressing Cancel early gets here in that state.
    if (volumesShown_) {
        for (int i = 0; i < drivesList_->count(); ++i)
            w.SetDriveChecked(drivesList_->item(i)->data(Qt::UserRole).toString(),
                              drivesList_->item(i)->checkState() == Qt::Checked);
        w.DestinationDrive = diskBox_->currentData().toString();
    }
    w.Destination.Network = networkButton_->isChecked();
    networkBox_->Store(w.Destination);
    w.KeepVersions = keepVersionsBox_->isChecked();
    // Kept as text, just as typed; no number is read from it here.
    w.VersionsToKeep = versionsEdit_->text();
    schedulePage_->Store(w.Schedule);
}

// The drive box and the network box are never usable together, as their radio buttons exclude each
// other.
void TImageWizardWindow::ApplyEnabling() {
    networkBox_->setEnabled(networkButton_->isChecked());
    diskBox_->setEnabled(diskButton_->isChecked());
    versionsEdit_->setEnabled(keepVersionsBox_->isChecked());
}

void TImageWizardWindow::Refresh() {
    ShowPage(*wizard_, Headings(false));
    ApplyEnabling();
    if (wizard_->Page() == TImageWizard::pgDisks) {
        drivesList_->setFocus();
        // Gives the keyboard a starting point the first time; coming back to the page keeps the
        // row the user was on.
        if (!drivesList_->currentItem() && drivesList_->count() > 0)
            drivesList_->setCurrentRow(0);
    }
}

void TImageWizardWindow::NextClicked() {
    Store();
    // No folder is looked up here, so unlike in the files wizard the move is made within the
    // click.
    wizard_->Next(prompt_);
    Refresh();
}

void TImageWizardWindow::SaveClicked(TWizardResult result) {
    Store();
    if (wizard_->Save(prompt_, result))
        accept();
}

// Keeps the same order as the files wizard: pointer, captions, fields, page, then the modal
// showing. Load() has already started the volume lookup, whose answer is meant for the open
// window.
void TImageWizardWindow::Run(TImageWizard& wizard, const QString& title) {
    wizard_ = &wizard;
    wizard.ResetResult();
    setWindowTitle(title);
    Translate();
    Load();
    schedulePage_->ResetAddTime();
    Refresh();
    ShowModal();
    // Reached after a cancel too, and needs the pointer that the next line clears.
    Store();
    wizard_ = nullptr;
}

// ---- new job

TNewJobDialog::TNewJobDialog(QWidget* parent)
    : QDialog(parent), nameEdit_(new QLineEdit(this)), filesAndFoldersButton_(new QRadioButton(this)),
      driveImageButton_(new QRadioButton(this)), nameCaption_(new QLabel(this)),
      kindCaption_(new QLabel(this)), okButton_(new QPushButton(this)), cancelButton_(new QPushButton(this)) {
    setObjectName(QStringLiteral("newJobDialog"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    NameObjects({{nameEdit_, "nameEdit"},
                 {filesAndFoldersButton_, "filesAndFoldersButton"},
                 {driveImageButton_, "driveImageButton"},
                 {okButton_, "okButton"},
                 {cancelButton_, "cancelButton"}});
    // Enter in the name field presses OK, and so goes through the name check as a click does.
    okButton_->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(nameCaption_);
    layout->addWidget(nameEdit_);
    layout->addWidget(kindCaption_);
    // The two radio buttons share the dialog as their parent, which is enough for Qt to make them
    // exclude each other.
    layout->addWidget(filesAndFoldersButton_);
    layout->addWidget(driveImageButton_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);
    // OK does not close the dialog directly; AcceptCheckedName() does so once the name has passed.
    connect(okButton_, &QPushButton::clicked, this, &TNewJobDialog::AcceptCheckedName);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

void TNewJobDialog::AcceptCheckedName() {
    // The check returns the text of the problem, or an empty string for a usable name. Without a
    // check function any name is accepted.
    if (const QString problem = check_ ? check_(nameEdit_->text()) : QString(); !problem.isEmpty()) {
        ShowMessageBox(this, problem, TMessageKind::Error);
        // The dialog stays open with the typed name, ready to be corrected.
        nameEdit_->setFocus();
        return;
    }
    accept();
}

std::optional<IJobWizardWindows::TNewJobChoice>
TNewJobDialog::Ask(const IJobWizardWindows::TNameCheck& check) {
    // Kept for AcceptCheckedName(), which runs while exec() below is waiting.
    check_ = check;
    setWindowTitle(morvane::Translate(QStringLiteral("New Backup Job")));
    nameCaption_->setText(morvane::Translate(QStringLiteral("Specify name for backup job:")));
    kindCaption_->setText(morvane::Translate(QStringLiteral("Select backup type:")));
    nameEdit_->setAccessibleName(nameCaption_->text());
    filesAndFoldersButton_->setText(
        morvane::Translate(QStringLiteral("Files and folders (backup selected paths)")));
    driveImageButton_->setText(morvane::Translate(QStringLiteral(
        "Drive image (backup everything including the operating system, files, system settings etc).")));
    okButton_->setText(morvane::Translate(QStringLiteral("OK")));
    cancelButton_->setText(morvane::Translate(QStringLiteral("Cancel")));
    // The dialog object is used again for the next job, so the last name and choice are wiped
    // before each showing.
    nameEdit_->clear();
    filesAndFoldersButton_->setChecked(true);
    nameEdit_->setFocus();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    // The name is returned exactly as it was typed, the same text that the check has passed.
    return IJobWizardWindows::TNewJobChoice{nameEdit_->text(), driveImageButton_->isChecked()
                                                                   ? TJob::Kind::DriveImage
                                                                   : TJob::Kind::FilesAndFolders};
}

// The three windows are built once and reused; each Ask() or Run() sets texts, fields and result
// afresh, so nothing depends on the previous showing.
TWizardWindows::TWizardWindows(IUserPrompt& prompt, QWidget* parent)
    : newJob_(new TNewJobDialog(parent)), files_(new TFilesWizardWindow(prompt, parent)),
      image_(new TImageWizardWindow(prompt, parent)) {}

} // namespace morvane
