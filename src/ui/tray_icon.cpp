/*
 * Turns clicks on the notification icon and choices in its menu into two signals, OpenRequested
 * and QuitRequested, and leaves acting on them to whoever connects.
 */
#include "ui/tray_icon.h"

#include "i18n/translation.h"
#include "platform/program_state.h"

#include <QMenu>

namespace morvane {

TTrayIcon::TTrayIcon(const QIcon& icon, QObject* parent)
    : QObject(parent), icon_(new QSystemTrayIcon(icon, this)), menu_(new QMenu()) {
    // The actions start without text; Translate() at the end of the constructor fills them in and
    // can be called again after a change of language.
    openAction_ = menu_->addAction(QString());
    menu_->addSeparator();
    quitAction_ = menu_->addAction(QString());
    menu_->setDefaultAction(openAction_);
    icon_->setContextMenu(menu_);
    icon_->setToolTip(QString::fromUtf16(ApplicationTitle));
    connect(openAction_, &QAction::triggered, this, &TTrayIcon::OpenRequested);
    connect(quitAction_, &QAction::triggered, this, &TTrayIcon::QuitRequested);
    connect(icon_, &QSystemTrayIcon::activated, this, &TTrayIcon::Activated);
    Translate();
}

TTrayIcon::~TTrayIcon() {
    // The menu has no parent, since a QMenu accepts only a widget as one, and setContextMenu()
    // does not take ownership, so it is deleted here.
    delete menu_;
}

bool TTrayIcon::Available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::Show() {
    icon_->show();
}

void TTrayIcon::Translate() {
    // Inside the class the plain name finds the member function, so the namespace has to be
    // spelled out.
    openAction_->setText(morvane::Translate(QStringLiteral("Open")));
    quitAction_->setText(morvane::Translate(QStringLiteral("Quit")));
}

void TTrayIcon::Activated(QSystemTrayIcon::ActivationReason reason) {
    // The context menu opens on its own; every other click opens the window.
    if (reason != QSystemTrayIcon::Context)
        Q_EMIT OpenRequested();
}

} // namespace morvane
