/*
 * Asks for a job file and the credentials to reach it, and returns them without importing
 * anything. AskImport resets the fields, runs the window modally and turns the result into a
 * TImportChoice, or into nothing when the user cancels. The OK button, captioned Import, goes
 * through Confirm, which keeps the window open until the path passes ImportPathAccepted. One
 * window serves many showings, so Reset has to clear whatever the previous one left.
 */
#include "ui/open_job_dialog.h"

#include "control/user_prompt.h"
#include "i18n/translation.h"
#include "platform/program_state.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace morvane {

TOpenJobDialog::TOpenJobDialog(IUserPrompt& prompt, QWidget* parent)
    : QDialog(parent), prompt_(prompt), explanation_(new QLabel(this)), pathCaption_(new QLabel(this)),
      pathEdit_(new QLineEdit(this)), browseButton_(new QPushButton(this)), userCaption_(new QLabel(this)),
      userEdit_(new QLineEdit(this)), passwordCaption_(new QLabel(this)), passwordEdit_(new QLineEdit(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setObjectName(QStringLiteral("openJobDialog"));
    pathEdit_->setObjectName(QStringLiteral("pathEdit"));
    browseButton_->setObjectName(QStringLiteral("browseButton"));
    userEdit_->setObjectName(QStringLiteral("userEdit"));
    passwordEdit_->setObjectName(QStringLiteral("passwordEdit"));
    buttons_->setObjectName(QStringLiteral("buttons"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    explanation_->setWordWrap(true);
    pathEdit_->setMinimumWidth(380);
    passwordEdit_->setEchoMode(QLineEdit::Password);
    pathCaption_->setBuddy(pathEdit_);
    userCaption_->setBuddy(userEdit_);
    passwordCaption_->setBuddy(passwordEdit_);

    auto* grid = new QGridLayout;
    grid->addWidget(pathCaption_, 0, 0);
    grid->addWidget(pathEdit_, 0, 1);
    grid->addWidget(browseButton_, 0, 2);
    grid->addWidget(userCaption_, 1, 0);
    grid->addWidget(userEdit_, 1, 1);
    grid->addWidget(passwordCaption_, 2, 0);
    grid->addWidget(passwordEdit_, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation_);
    layout->addLayout(grid);
    layout->addWidget(buttons_);

    ImportButton()->setDefault(true);
    connect(browseButton_, &QPushButton::clicked, this, &TOpenJobDialog::Browse);
    // Goes to Confirm() and not straight to accept(), otherwise a refused path would close the
    // window.
    connect(buttons_, &QDialogButtonBox::accepted, this, &TOpenJobDialog::Confirm);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    Reset(QString());
}

QPushButton* TOpenJobDialog::ImportButton() const {
    return buttons_->button(QDialogButtonBox::Ok);
}

// Captions are set here and not in the constructor alone, so a language changed between two
// showings takes effect at the next one. The user name and password always start empty; only the
// path is given a default.
void TOpenJobDialog::Reset(const QString& defaultPath) {
    setWindowTitle(Translate(QStringLiteral("Import")));
    explanation_->setText(
        FormatText(Translate(QStringLiteral("You can import job directly from the storage.")),
                   {QString::fromUtf16(ApplicationTitle)}) +
        u' ' +
        FormatText(
            Translate(QStringLiteral("Click \"Browse...\" and find the job file (%s) on your storage.")),
            {QStringLiteral("*.bmj")}));
    pathCaption_->setText(Translate(QStringLiteral("Job File:")));
    browseButton_->setText(Translate(QStringLiteral("Browse...")));
    userCaption_->setText(Translate(QStringLiteral("User name:")));
    passwordCaption_->setText(Translate(QStringLiteral("Password:")));
    ImportButton()->setText(Translate(QStringLiteral("Import")));
    buttons_->button(QDialogButtonBox::Cancel)->setText(Translate(QStringLiteral("Cancel")));
    pathEdit_->setText(defaultPath);
    userEdit_->clear();
    passwordEdit_->clear();
    pathEdit_->setFocus();
}

std::optional<TImportChoice> TOpenJobDialog::AskImport(const QString& defaultPath) {
    Reset(defaultPath);
    const bool confirmed = exec() == QDialog::Accepted;
    // Read before the password field is cleared below. The user name loses surrounding spaces ("
    // anna " gives "anna"), while the path and the password are taken exactly as typed, since a
    // space may belong to them.
    TImportChoice choice{pathEdit_->text(), userEdit_->text().trimmed(), passwordEdit_->text()};
    // The password does not stay in the window until its next showing.
    passwordEdit_->clear();
    if (!confirmed)
        return std::nullopt;
    return choice;
}

void TOpenJobDialog::Browse() {
    // The chooser opens in the folder of the path already entered: "/mnt/share/a.bmj" gives
    // "/mnt/share". An empty field gives an empty start, because absolutePath() of an empty name
    // would not be a choice of the user's.
    const QString start =
        pathEdit_->text().isEmpty() ? QString() : QFileInfo(pathEdit_->text()).absolutePath();
    const QString chosen =
        chooser_ ? chooser_(start)
                 : QFileDialog::getOpenFileName(this, QString(), start, QStringLiteral("*.bmj (*.bmj)"));
    // An empty result means the chooser was cancelled, and the path entered before stays.
    if (!chosen.isEmpty())
        pathEdit_->setText(chosen);
}

// On refusal the error is shown and the dialog stays open with its fields intact, so the user can
// correct the path.
void TOpenJobDialog::Confirm() {
    if (!ImportPathAccepted(pathEdit_->text())) {
        prompt_.ShowError(ImportPathRefusal());
        return;
    }
    accept();
}

} // namespace morvane
