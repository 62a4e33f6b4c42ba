/*
 * Builds a small modal window that asks for one password and starts each request from a blank
 * state. The constructor lays out the widgets once; the texts, the empty field and the masking
 * come from Reset, which runs at construction and again in each EnterPassword call. EnterPassword
 * then blocks in the dialog's own event loop until the window is confirmed or cancelled.
 */
#include "ui/enter_password.h"

#include "i18n/translation.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace morvane {

TEnterPasswordDialog::TEnterPasswordDialog(QWidget* parent)
    : QDialog(parent), caption_(new QLabel(this)), passwordEdit_(new QLineEdit(this)),
      showPasswordBox_(new QCheckBox(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setObjectName(QStringLiteral("enterPasswordWindow"));
    passwordEdit_->setObjectName(QStringLiteral("passwordEdit"));
    showPasswordBox_->setObjectName(QStringLiteral("showPasswordBox"));
    buttons_->setObjectName(QStringLiteral("buttons"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    passwordEdit_->setMinimumWidth(260);
    caption_->setBuddy(passwordEdit_);

    auto* form = new QFormLayout;
    form->addRow(caption_, passwordEdit_);
    form->addRow(QString(), showPasswordBox_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons_);
    // The window keeps to its layout's size hint, so it follows the length of the translated texts
    // and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // OK is the default button, so Enter anywhere in the window confirms.
    buttons_->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(showPasswordBox_, &QCheckBox::toggled, this, [this](bool shown) {
        passwordEdit_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    Reset();
}

void TEnterPasswordDialog::Reset() {
    setWindowTitle(Translate(QStringLiteral("Enter Password")));
    caption_->setText(Translate(QStringLiteral("Password:")));
    showPasswordBox_->setText(Translate(QStringLiteral("Show password")));
    buttons_->button(QDialogButtonBox::Ok)->setText(Translate(QStringLiteral("OK")));
    buttons_->button(QDialogButtonBox::Cancel)->setText(Translate(QStringLiteral("Cancel")));
    passwordEdit_->clear();
    showPasswordBox_->setChecked(false);
    // Needed besides the unticking above: setChecked emits toggled only on a change, so with the
    // box already clear, as on the first run, the field would stay in QLineEdit's default Normal
    // mode.
    passwordEdit_->setEchoMode(QLineEdit::Password);
    passwordEdit_->setFocus();
}

std::optional<QString> TEnterPasswordDialog::EnterPassword() {
    Reset();
    // Confirming an empty field gives an empty string, which a caller can tell from the nothing of
    // a cancelled window.
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return passwordEdit_->text();
}

} // namespace morvane
