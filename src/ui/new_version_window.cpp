/*
 * Shows the offer of a new version and hands each decision to the controller. The constructor
 * builds the window around the controller's message and registers the window as the controller's
 * view; from then on the buttons, the close box and Esc call the controller, and the controller
 * answers through ShowDownloading, SetProgress and CloseWindow. The closing_ flag separates the
 * two directions: while it is false a close attempt is only a request to cancel, and once
 * CloseWindow sets it the window really goes away.
 */
#include "ui/new_version_window.h"

#include "i18n/translation.h"
#include "platform/program_state.h"
#include "ui/application_icon.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace morvane {

TNewVersionWindow::TNewVersionWindow(TNewVersionController& controller, QWidget* parent)
    : QDialog(parent), controller_(controller), messageLabel_(new QLabel(this)),
      updateNowButton_(new QPushButton(this)), cancelButton_(new QPushButton(this)),
      progressBar_(new QProgressBar(this)) {
    setObjectName(QStringLiteral("newVersionWindow"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(QString::fromUtf16(ApplicationTitle));

    auto* image = new QLabel(this);
    image->setPixmap(ApplicationIcon().pixmap(64, 64));
    image->setAlignment(Qt::AlignTop);
    messageLabel_->setObjectName(QStringLiteral("messageLabel"));
    messageLabel_->setWordWrap(true);
    // Plain text keeps any markup in the message from being rendered as rich text.
    messageLabel_->setTextFormat(Qt::PlainText);
    messageLabel_->setMinimumWidth(420);
    messageLabel_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Line breaks as the server's text has them.
    QString text = controller.Message();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    messageLabel_->setText(text.trimmed());
    updateNowButton_->setObjectName(QStringLiteral("updateNowButton"));
    updateNowButton_->setText(Translate(QStringLiteral("Update Now")));
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setText(Translate(QStringLiteral("Cancel")));
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setRange(0, 100);
    progressBar_->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(image);
    top->addWidget(messageLabel_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(updateNowButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(progressBar_);
    layout->addLayout(buttons);
    // The minimum size follows the contents, so the window makes room when the hidden progress bar
    // appears.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    updateNowButton_->setDefault(true);
    connect(updateNowButton_, &QPushButton::clicked, this, [this] { controller_.UpdateNow(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { controller_.CancelClicked(); });
    // Comes last so that the widgets exist and are connected before the controller can call the
    // view.
    controller_.SetView(this);
}

// One way only: no method here brings the offer's buttons back.
void TNewVersionWindow::ShowDownloading() {
    cancelButton_->setText(Translate(QStringLiteral("Abort")));
    updateNowButton_->setEnabled(false);
    progressBar_->setValue(0);
    progressBar_->show();
}

// QProgressBar ignores a value outside the 0 to 100 set in the constructor, so the bar then stays
// where it was.
void TNewVersionWindow::SetProgress(int percent) {
    progressBar_->setValue(percent);
}

void TNewVersionWindow::CloseWindow() {
    // Set before done(), so that a closeEvent() or reject() reached from it goes through to
    // QDialog instead of back to the controller.
    closing_ = true;
    // Hides even when called from inside a close event, where a second close() would be ignored.
    done(QDialog::Rejected);
}

void TNewVersionWindow::closeEvent(QCloseEvent* event) {
    // The close box is "Cancel" (or "Abort"); the controller closes the window when it is done.
    if (!closing_) {
        event->ignore();
        controller_.CancelClicked();
        return;
    }
    QDialog::closeEvent(event);
}

// Esc arrives here without a close event, so the same test of closing_ is needed as in
// closeEvent().
void TNewVersionWindow::reject() {
    if (closing_) {
        QDialog::reject();
        return;
    }
    controller_.CancelClicked();
}

bool TDesktopOpener::Open(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace morvane
