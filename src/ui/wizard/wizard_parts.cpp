/*
 * Builds the widgets and small dialogs that job wizard pages are put together from: a schedule
 * page, a network destination box, and windows for picking a time, setting a password and reading
 * a list. The page and the box work in the same cycle: Load copies a job's fields into the
 * widgets, the user edits them, and Store reads them back into a fields struct, so edits reach the
 * caller's struct only through Store. The dialogs are created once by their owner and run modally
 * again and again, which is why state left from the last opening is reset explicitly. Child
 * widgets are parented to their window or page, and Qt deletes them with it.
 */
#include "ui/wizard/wizard_parts.h"

#include "control/job_wizard_commands.h"
#include "control/user_prompt.h"
#include "i18n/translation.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace morvane {

// Translate() runs last because it looks the OK button up by object name, so the button must
// already exist as a child with that name.
TAddTimeDialog::TAddTimeDialog(QWidget* parent) : QDialog(parent), timeEdit_(new QTimeEdit(this)) {
    setObjectName(QStringLiteral("addTimeWindow"));
    timeEdit_->setObjectName(QStringLiteral("timeEdit"));
    timeEdit_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    auto* ok = new QPushButton(this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(timeEdit_);
    layout->addWidget(ok);
    Translate();
}

void TAddTimeDialog::Translate() {
    // The qualified name is needed here: plain Translate would find this class's own member, which
    // takes no arguments, and hide the namespace function.
    setWindowTitle(morvane::Translate(QStringLiteral("Add...")));
    // The button has no member of its own. The result of findChild is used unchecked, so this
    // string must stay equal to the object name given in the constructor.
    findChild<QPushButton*>(QStringLiteral("okButton"))->setText(morvane::Translate(QStringLiteral("OK")));
}

QTime TAddTimeDialog::Time() const {
    return timeEdit_->time();
}

void TAddTimeDialog::SetTime(const QTime& time) {
    timeEdit_->setTime(time);
}

void TAddTimeDialog::SetTimeEnabled(bool enabled) {
    timeEdit_->setEnabled(enabled);
}

TListViewerWindow::TListViewerWindow(QWidget* parent)
    : QDialog(parent), listText_(new QPlainTextEdit(this)), caption_(new QLabel(this)) {
    setObjectName(QStringLiteral("listViewer"));
    listText_->setObjectName(QStringLiteral("listText"));
    listText_->setReadOnly(true);
    // Without wrapping, a long entry stays on one line and scrolls sideways, so one visible line
    // is one entry.
    listText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption_);
    layout->addWidget(listText_);
    layout->addWidget(buttons);
    resize(520, 360);
}

// Only fills the window; opening it is left to the caller. The previous text is replaced, and the
// entries go in as plain text, one per line, after SourcesAsList has prepared them. The caption is
// the title plus a colon, as in "View as list:".
void TListViewerWindow::ShowList(const QStringList& lines) {
    const QString title = Translate(QStringLiteral("View as list"));
    setWindowTitle(title);
    caption_->setText(title + u':');
    listText_->setPlainText(TFilesWizard::SourcesAsList(lines).join(u'\n'));
}

// The typed password leaves in two steps: the OK handler puts it in confirmed_ and accepts, then
// ChangePassword copies it to the caller once exec() has returned.
TPasswordDialog::TPasswordDialog(IUserPrompt& prompt, QWidget* parent)
    : QDialog(parent), passwordEdit_(new QLineEdit(this)), confirmationEdit_(new QLineEdit(this)),
      showPasswordBox_(new QCheckBox(this)), okButton_(new QPushButton(this)), prompt_(prompt),
      passwordCaption_(new QLabel(this)), confirmationCaption_(new QLabel(this)),
      cancelButton_(new QPushButton(this)) {
    setObjectName(QStringLiteral("passwordWindow"));
    passwordEdit_->setObjectName(QStringLiteral("passwordEdit"));
    confirmationEdit_->setObjectName(QStringLiteral("confirmationEdit"));
    showPasswordBox_->setObjectName(QStringLiteral("showPasswordBox"));
    okButton_->setObjectName(QStringLiteral("okButton"));
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    passwordEdit_->setMinimumWidth(260);
    auto* form = new QFormLayout;
    form->addRow(passwordCaption_, passwordEdit_);
    form->addRow(confirmationCaption_, confirmationEdit_);
    form->addRow(QString(), showPasswordBox_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // OK is the default button, so Enter anywhere in the window confirms.
    okButton_->setDefault(true);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(okButton_, &QPushButton::clicked, this, [this] {
        // An empty result means that the two entries were not confirmed. The error is then shown
        // without closing the dialog, and both fields keep their text so that the user can correct
        // it.
        if (const std::optional<QString> password =
                ConfirmedPassword(passwordEdit_->text(), confirmationEdit_->text())) {
            confirmed_ = *password;
            accept();
        } else {
            prompt_.ShowError(PasswordsDoNotMatchText());
        }
    });
    connect(showPasswordBox_, &QCheckBox::toggled, this, [this](bool shown) {
        for (QLineEdit* field : {passwordEdit_, confirmationEdit_})
            field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    // The toggled signal fires only on a change, and the box starts unticked, so the hidden echo
    // mode has to be set here once by hand.
    for (QLineEdit* field : {passwordEdit_, confirmationEdit_})
        field->setEchoMode(QLineEdit::Password);
}

// Blocks until the dialog closes. `password` is overwritten only on OK; after Cancel it keeps its
// old value, so callers need not save it first. The texts are set on each opening, which is why
// this dialog has no separate Translate step.
void TPasswordDialog::ChangePassword(QString& password) {
    setWindowTitle(morvane::Translate(QStringLiteral("Set Password")));
    passwordCaption_->setText(morvane::Translate(QStringLiteral("Password:")));
    confirmationCaption_->setText(morvane::Translate(QStringLiteral("Confirm password")));
    showPasswordBox_->setText(morvane::Translate(QStringLiteral("Show password")));
    okButton_->setText(morvane::Translate(QStringLiteral("OK")));
    cancelButton_->setText(morvane::Translate(QStringLiteral("Cancel")));
    // The check box keeps its state between openings; the fields never keep text.
    passwordEdit_->clear();
    confirmationEdit_->clear();
    // The dialog is reused, so without this the focus could still be on the widget used last, such
    // as a button.
    passwordEdit_->setFocus();
    if (exec() == QDialog::Accepted)
        password = confirmed_;
    // Leaves no copy of the password in confirmed_ between openings.
    confirmed_.clear();
}

// The list rows are created here once, and the other methods address them by index. They must
// therefore exist before Translate() and ApplyEnabling() run at the end.
TSchedulePage::TSchedulePage(IUserPrompt& prompt, QWidget* parent)
    : QWidget(parent), daysOfWeekBox_(new QCheckBox(this)), weekdaysList_(new QListWidget(this)),
      daysOfMonthBox_(new QCheckBox(this)), monthDaysList_(new QListWidget(this)),
      timetableLabel_(new QLabel(this)), timetableList_(new QListWidget(this)),
      addTimeButton_(new QToolButton(this)), removeTimeButton_(new QToolButton(this)),
      runMissedBox_(new QCheckBox(this)), shutdownBox_(new QCheckBox(this)),
      addTimeWindow_(new TAddTimeDialog(this)), prompt_(prompt) {
    daysOfWeekBox_->setObjectName(QStringLiteral("daysOfWeekBox"));
    timetableList_->setObjectName(QStringLiteral("timetableList"));
    addTimeButton_->setObjectName(QStringLiteral("addTimeButton"));
    removeTimeButton_->setObjectName(QStringLiteral("removeTimeButton"));
    // The items get no text yet; Translate() names them. Passing the list to the constructor
    // appends the item and gives the list ownership.
    for (int i = 0; i < 7; ++i)
        new QListWidgetItem(weekdaysList_);
    for (int day = 1; day <= 31; ++day)
        new QListWidgetItem(QString::number(day), monthDaysList_);
    // Leaving out Qt::ItemIsSelectable means that a row can be ticked but not selected. The check
    // boxes themselves appear once Load sets a check state.
    for (QListWidget* list : {weekdaysList_, monthDaysList_})
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    // The month group is kept with the job but not offered on the page.
    daysOfMonthBox_->hide();
    monthDaysList_->hide();
    timetableList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    addTimeButton_->setText(QStringLiteral("+"));
    removeTimeButton_->setText(QString(QChar(0x2212)));

    auto* grid = new QGridLayout(this);
    grid->addWidget(daysOfWeekBox_, 0, 0);
    grid->addWidget(weekdaysList_, 1, 0);
    grid->addWidget(timetableLabel_, 0, 1);
    auto* times = new QHBoxLayout;
    times->addWidget(timetableList_);
    auto* timeButtons = new QVBoxLayout;
    timeButtons->addWidget(addTimeButton_);
    timeButtons->addWidget(removeTimeButton_);
    timeButtons->addStretch();
    times->addLayout(timeButtons);
    grid->addLayout(times, 1, 1);
    grid->addWidget(runMissedBox_, 2, 0, 1, 2);
    grid->addWidget(shutdownBox_, 3, 0, 1, 2);

    // Uses clicked, not toggled, because ApplyEnabling() calls setChecked on this box: clicked
    // answers the user only, so that call does not run the handler again.
    connect(daysOfWeekBox_, &QCheckBox::clicked, this, [this](bool checked) {
        fields_.SetDaysOfWeekChecked(checked);
        ApplyEnabling();
    });
    connect(addTimeButton_, &QToolButton::clicked, this, &TSchedulePage::AddTimeClicked);
    // Deleting a QListWidgetItem also removes it from its list. selectedItems() returns a separate
    // list of pointers, so the loop does not run over the one being changed. With nothing selected
    // this does nothing.
    connect(removeTimeButton_, &QToolButton::clicked, this,
            [this] { qDeleteAll(timetableList_->selectedItems()); });
    Translate();
    ApplyEnabling();
}

void TSchedulePage::Translate() {
    daysOfWeekBox_->setText(morvane::Translate(QStringLiteral("Days of the week:")));
    daysOfMonthBox_->setText(morvane::Translate(QStringLiteral("Days of the month:")));
    // Row i stands for Weekdays[i] in Load and Store, so index 0 is Monday and 6 is Sunday.
    // Changing the order here would attach the stored ticks to other days.
    static const char* const days[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                       "Friday", "Saturday", "Sunday"};
    for (int i = 0; i < 7; ++i)
        weekdaysList_->item(i)->setText(morvane::Translate(QString::fromLatin1(days[i])));
    timetableLabel_->setText(morvane::Translate(QStringLiteral("Timetable:")));
    // The lists are read out with the caption of the choice they belong to.
    weekdaysList_->setAccessibleName(daysOfWeekBox_->text());
    monthDaysList_->setAccessibleName(daysOfMonthBox_->text());
    timetableList_->setAccessibleName(timetableLabel_->text());
    runMissedBox_->setText(
        morvane::Translate(QStringLiteral("Run job as soon as possible after a scheduled start is missed")));
    shutdownBox_->setText(morvane::Translate(QStringLiteral("Shut down the computer in the end")));
    addTimeWindow_->Translate();
}

// The time window keeps its last value between openings; this puts it back to 00:00:00.
void TSchedulePage::ResetAddTime() {
    addTimeWindow_->SetTime(QTime(0, 0, 0));
}

// fields_ is set first because ApplyEnabling() takes the check boxes and the enabling from it, not
// from the widgets.
void TSchedulePage::Load(const TScheduleFields& fields) {
    fields_ = fields;
    daysOfWeekBox_->setChecked(fields.DaysOfWeekChecked);
    daysOfMonthBox_->setChecked(fields.DaysOfMonthChecked);
    for (int i = 0; i < 7; ++i)
        weekdaysList_->item(i)->setCheckState(fields.Weekdays[i] ? Qt::Checked : Qt::Unchecked);
    // Index i is day i + 1: MonthDays[0] is the 1st and MonthDays[30] the 31st.
    for (int i = 0; i < 31; ++i)
        monthDaysList_->item(i)->setCheckState(fields.MonthDays[i] ? Qt::Checked : Qt::Unchecked);
    timetableList_->clear();
    timetableList_->addItems(fields.TimeTable);
    runMissedBox_->setChecked(fields.RunMissedStart);
    shutdownBox_->setChecked(fields.ShutdownAtEnd);
    ApplyEnabling();
}

// Reads the widgets, not fields_, which does not follow edits to the lists. The hidden month
// widgets are read too, so the month ticks set by Load come back out.
void TSchedulePage::Store(TScheduleFields& fields) const {
    fields.DaysOfWeekChecked = daysOfWeekBox_->isChecked();
    fields.DaysOfMonthChecked = daysOfMonthBox_->isChecked();
    for (int i = 0; i < 7; ++i)
        fields.Weekdays[i] = weekdaysList_->item(i)->checkState() == Qt::Checked;
    for (int i = 0; i < 31; ++i)
        fields.MonthDays[i] = monthDaysList_->item(i)->checkState() == Qt::Checked;
    // Cleared first, so that storing twice into the same struct does not double the times.
    fields.TimeTable.clear();
    for (int i = 0; i < timetableList_->count(); ++i)
        fields.TimeTable.append(timetableList_->item(i)->text());
    fields.RunMissedStart = runMissedBox_->isChecked();
    fields.ShutdownAtEnd = shutdownBox_->isChecked();
}

// Writes the flags in fields_ back to both check boxes, then derives the enabling from them.
// Change fields_ before calling this, because a box state that is not in fields_ is overwritten.
void TSchedulePage::ApplyEnabling() {
    daysOfWeekBox_->setChecked(fields_.DaysOfWeekChecked);
    daysOfMonthBox_->setChecked(fields_.DaysOfMonthChecked);
    const bool on = fields_.TimetableEnabled();
    weekdaysList_->setEnabled(fields_.DaysOfWeekChecked);
    monthDaysList_->setEnabled(fields_.DaysOfMonthChecked);
    // The element type is spelled out because the braces hold pointers to different widget
    // classes, from which no common type would be deduced.
    for (QWidget* widget : std::initializer_list<QWidget*>{timetableLabel_, timetableList_, addTimeButton_,
                                                           removeTimeButton_, runMissedBox_, shutdownBox_})
        widget->setEnabled(on);
    addTimeWindow_->SetTimeEnabled(on);
}

// Works on a temporary copy of the page's state. If AddTimeToTimetable returns a message, it is
// shown and the visible list stays as it was; otherwise the list is rebuilt from the changed copy,
// which also drops the selection.
void TSchedulePage::AddTimeClicked() {
    // The size must be settled before width() is used below to place the window.
    addTimeWindow_->adjustSize();
    const QPoint corner =
        addTimeButton_->mapToGlobal(QPoint(addTimeButton_->width(), addTimeButton_->height()));
    // Lines up the window's right edge with the button's right edge, just below it. With the
    // button's lower right corner at (800, 300) on screen and a window 200 wide, the window goes
    // to (600, 300).
    addTimeWindow_->move(corner.x() - addTimeWindow_->width(), corner.y());
    if (addTimeWindow_->exec() != QDialog::Accepted)
        return;
    TScheduleFields current;
    Store(current);
    if (const std::optional<TWizardMessage> message =
            AddTimeToTimetable(current.TimeTable, addTimeWindow_->Time())) {
        ShowWizardMessage(prompt_, *message);
        return;
    }
    timetableList_->clear();
    timetableList_->addItems(current.TimeTable);
}

// The password has no edit field here. It lives in password_, which Load and the password dialog
// set and which Store and the connection test read; the page shows only a status text for it.
TNetworkBox::TNetworkBox(IUserPrompt& prompt, QWidget* parent)
    : QWidget(parent), pathLabel_(new QLabel(this)), pathEdit_(new QLineEdit(this)),
      chooseButton_(new QPushButton(this)), userLabel_(new QLabel(this)), userEdit_(new QLineEdit(this)),
      passwordLabel_(new QLabel(this)), setPasswordButton_(new QPushButton(this)),
      passwordStatusLabel_(new QLabel(this)), testButton_(new QPushButton(this)),
      testResultLabel_(new QLabel(this)), prompt_(prompt), test_(new TConnectionTest(this)),
      passwordDialog_(new TPasswordDialog(prompt, this)) {
    pathEdit_->setObjectName(QStringLiteral("pathEdit"));
    userEdit_->setObjectName(QStringLiteral("userEdit"));
    setPasswordButton_->setObjectName(QStringLiteral("setPasswordButton"));
    passwordStatusLabel_->setObjectName(QStringLiteral("passwordStatusLabel"));
    testButton_->setObjectName(QStringLiteral("testButton"));
    testResultLabel_->setObjectName(QStringLiteral("testResultLabel"));
    testResultLabel_->setWordWrap(true);
    // The captions name their fields for screen readers and give them their mnemonic.
    pathLabel_->setBuddy(pathEdit_);
    userLabel_->setBuddy(userEdit_);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(pathLabel_, 0, 0);
    grid->addWidget(pathEdit_, 0, 1);
    grid->addWidget(chooseButton_, 0, 2);
    grid->addWidget(userLabel_, 1, 0);
    grid->addWidget(userEdit_, 1, 1);
    grid->addWidget(passwordLabel_, 2, 0);
    auto* password = new QHBoxLayout;
    password->addWidget(setPasswordButton_);
    password->addWidget(passwordStatusLabel_, 1);
    grid->addLayout(password, 2, 1);
    grid->addWidget(testButton_, 3, 1, Qt::AlignLeft);
    grid->addWidget(testResultLabel_, 4, 1, 1, 2);

    connect(chooseButton_, &QPushButton::clicked, this, [this] {
        // The current path is handed to the chooser, and the edit changes only if a folder comes
        // back.
        if (const auto folder = prompt_.ChooseFolder(
                morvane::Translate(QStringLiteral("Choose a folder of a mounted network share")),
                pathEdit_->text()))
            pathEdit_->setText(*folder);
    });
    connect(setPasswordButton_, &QPushButton::clicked, this, [this] {
        passwordDialog_->ChangePassword(password_);
        // The status wording belongs to TDestinationFields, so a temporary one is filled with just
        // the password to get it. This runs after Cancel too, when password_ is unchanged.
        TDestinationFields fields;
        fields.NetworkPassword = password_;
        passwordStatusLabel_->setText(fields.PasswordStatusText());
    });
    connect(testButton_, &QPushButton::clicked, this, [this] {
        // Tests what is in the fields now, stored or not. The button is disabled only if the test
        // really started, since the Finished handler is what enables it again.
        if (test_->Start(pathEdit_->text(), userEdit_->text(), password_)) {
            testButton_->setEnabled(false);
            testResultLabel_->setText(morvane::Translate(QStringLiteral("Connecting...")));
        }
    });
    connect(test_, &TConnectionTest::Finished, this, [this](bool connected, const QString& error) {
        testButton_->setEnabled(true);
        testResultLabel_->setText(connected ? ConnectionWorksText() : error);
    });
}

void TNetworkBox::Translate() {
    userLabel_->setText(morvane::Translate(QStringLiteral("Username:")));
    passwordLabel_->setText(morvane::Translate(QStringLiteral("Password:")));
    setPasswordButton_->setText(morvane::Translate(QStringLiteral("Set password...")));
    chooseButton_->setText(morvane::Translate(QStringLiteral("Choose...")));
    testButton_->setText(morvane::Translate(QStringLiteral("Test the connection")));
    pathEdit_->setAccessibleName(morvane::Translate(QStringLiteral("Network path:")));
}

// Sets the path caption, which Translate() leaves alone, and replaces the button text that
// Translate() sets. Call it after Translate(), or the button falls back to the general wording.
void TNetworkBox::SetCaptions(const QString& pathCaption, const QString& setPasswordText) {
    pathLabel_->setText(pathCaption);
    setPasswordButton_->setText(setPasswordText);
}

void TNetworkBox::FocusPath() {
    pathEdit_->setFocus();
}

void TNetworkBox::Load(const TDestinationFields& fields) {
    pathEdit_->setText(fields.NetworkPath);
    userEdit_->setText(fields.NetworkUser);
    password_ = fields.NetworkPassword;
    passwordStatusLabel_->setText(fields.PasswordStatusText());
    // An earlier test result was for other values, so it is not left beside the newly loaded ones.
    testResultLabel_->clear();
}

// Fills only the three network fields; the rest of `fields` stays as the caller had it.
void TNetworkBox::Store(TDestinationFields& fields) const {
    fields.NetworkPath = pathEdit_->text();
    fields.NetworkUser = userEdit_->text();
    fields.NetworkPassword = password_;
}

} // namespace morvane
