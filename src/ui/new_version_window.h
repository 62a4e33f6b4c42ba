#pragma once

#include "control/new_version.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace morvane {

// The "New Version" window: the offer's text, "Update Now" and "Cancel" ("Abort" while the package
// downloads) over the controller that does the work.
class TNewVersionWindow final : public QDialog, public INewVersionView {
    Q_OBJECT
public:
    explicit TNewVersionWindow(TNewVersionController& controller, QWidget* parent = nullptr);

    void ShowDownloading() override;
    void SetProgress(int percent) override;
    void CloseWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    TNewVersionController& controller_;
    QLabel* messageLabel_;
    QPushButton* updateNowButton_;
    QPushButton* cancelButton_;
    QProgressBar* progressBar_;
    bool closing_ = false;
};

// The desktop's "open" service.
class TDesktopOpener final : public IDesktopOpener {
public:
    bool Open(const QUrl& url) override;
};

} // namespace morvane
