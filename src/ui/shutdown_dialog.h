#pragma once

#include "scheduler/shutdown_countdown.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace morvane {

// The stay-on-top warning before the end-of-run power-off; the countdown drives it.
class TShutdownDialog final : public QDialog, public IShutdownDialog {
    Q_OBJECT
public:
    explicit TShutdownDialog(QWidget* parent = nullptr);

    // The countdown that the buttons and the close box reach; set before the first showing.
    void SetCountdown(TShutdownCountdown* countdown) { countdown_ = countdown; }

    void ShowShutdownMessage(const QString& message) override;
    void CloseShutdownDialog() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Retranslate();

    TShutdownCountdown* countdown_ = nullptr;
    bool closingFromCountdown_ = false;
    QLabel* messageLabel_;
    QPushButton* shutdownButton_;
    QPushButton* cancelButton_;
};

} // namespace morvane
