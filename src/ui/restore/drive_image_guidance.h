#pragma once

#include "control/user_prompt.h"
#include "image/restore_guidance.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace morvane {

// How to restore a drive image: start the computer into its recovery environment and go through
// three menu entries, shown as a small diagram; offers to restart into it.
class TDriveImageRestoreWindow final : public QDialog, public IDriveImageRestoreGuidance {
    Q_OBJECT
public:
    // `closeMainWindow` ends the program through its normal closing path after the restart request.
    TDriveImageRestoreWindow(IPowerControl& power, IUserPrompt& prompt, std::function<void()> closeMainWindow,
                             QWidget* parent = nullptr);

    void ShowRestoreGuidance() override;
    void ShowErrorMessage(const QString& text) override;

private:
    void Retranslate();
    void ShowOnUiThread();

    IPowerControl& power_;
    IUserPrompt& prompt_;
    std::function<void()> closeMainWindow_;
    QLabel* explanationLabel_;
    QLabel* stepLabels_[3];
    QLabel* tipLabel_;
    QPushButton* restartButton_;
    QPushButton* cancelButton_;
};

} // namespace morvane
