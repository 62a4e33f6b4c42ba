/*
 * Shows the power-off warning and passes the user's answer to the countdown. Each new message
 * arrives through ShowShutdownMessage(), and CloseShutdownDialog() hides the window. The two
 * buttons, and the close box and Escape while the timer runs, don't close the window themselves:
 * they call the countdown and leave the rest to it.
 */
#include "ui/shutdown_dialog.h"

#include "i18n/translation.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace morvane {

TShutdownDialog::TShutdownDialog(QWidget* parent)
    : QDialog(parent), messageLabel_(new QLabel(this)), shutdownButton_(new QPushButton(this)),
      cancelButton_(new QPushButton(this)) {
    setObjectName(QStringLiteral("shutdownDialog"));
    messageLabel_->setObjectName(QStringLiteral("messageLabel"));
    shutdownButton_->setObjectName(QStringLiteral("shutdownButton"));
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint) & ~Qt::WindowContextHelpButtonHint);

    auto* icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);
    messageLabel_->setWordWrap(true);
    messageLabel_->setMinimumWidth(360);
    // Room for three lines is reserved from the start, so a message that wraps differently from
    // one second to the next does not change the window's height.
    messageLabel_->setMinimumHeight(messageLabel_->fontMetrics().lineSpacing() * 3);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(messageLabel_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(shutdownButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    // The window takes its size from the layout and follows it when the content grows; the user
    // cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Enter goes to Cancel when the window pops up, so a key meant for another program does not
    // start the power-off.
    cancelButton_->setDefault(true);
    connect(shutdownButton_, &QPushButton::clicked, this, [this] {
        if (countdown_)
            countdown_->ShutdownNow();
    });
    connect(cancelButton_, &QPushButton::clicked, this, [this] {
        if (countdown_)
            countdown_->Cancel();
    });
    Retranslate();
}

void TShutdownDialog::Retranslate() {
    setWindowTitle(Translate(QStringLiteral("Warning!")));
    shutdownButton_->setText(Translate(QStringLiteral("Shutdown")));
    cancelButton_->setText(Translate(QStringLiteral("Cancel")));
}

void TShutdownDialog::ShowShutdownMessage(const QString& message) {
    messageLabel_->setText(message);
    // Captions are set on the change from hidden to shown, so a new language appears at the next
    // showing, not in the middle of a countdown.
    if (!isVisible()) {
        Retranslate();
        show();
    }
    // Back on top each second, above other stay-on-top windows too.
    raise();
    activateWindow();
}

void TShutdownDialog::CloseShutdownDialog() {
    closingFromCountdown_ = true;
    hide();
    closingFromCountdown_ = false;
}

void TShutdownDialog::closeEvent(QCloseEvent* event) {
    // The close box while the countdown runs is the same as "Cancel".
    if (!closingFromCountdown_ && countdown_ && countdown_->IsTimerRunning()) {
        // Ignoring the event keeps Qt from closing the window by itself; what happens next is up
        // to Cancel().
        event->ignore();
        countdown_->Cancel();
        return;
    }
    // The base handler calls reject(), which lands in the override below; with no timer running
    // that one goes on to QDialog and the window closes.
    QDialog::closeEvent(event);
}

void TShutdownDialog::reject() {
    // Escape, like the close box, cancels the power-off.
    if (countdown_ && countdown_->IsTimerRunning()) {
        countdown_->Cancel();
        return;
    }
    QDialog::reject();
}

} // namespace morvane
