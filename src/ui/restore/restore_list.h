#pragma once

#include "control/user_prompt.h"
#include "engine/restore_dialogs.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace morvane {

// The restore-point chooser: a list of the points, or a loading panel over it while the list is read.
class TRestoreListWindow final : public QDialog {
    Q_OBJECT
public:
    explicit TRestoreListWindow(QWidget* parent = nullptr);

    // Shows the window without waiting, in its loading state, with the busy pointer.
    void ShowLoading();
    // Fills the list, shows it modally (in place when shown loading) and returns the chosen index, or
    // nothing when cancelled, also when the user closed the window while the list loaded.
    std::optional<int> Choose(const QStringList& shownNames);
    // Hides the window and its loading state; the pointer returns to normal.
    void CloseChooser();

    bool IsLoading() const;

protected:
    void done(int result) override;

private:
    QPushButton* OkButton() const;
    QPushButton* CancelButton() const;
    void Retranslate();
    void SetLoading(bool loading);

    bool busyCursor_ = false;
    bool cancelledWhileLoading_ = false;
    QWidget* headerPanel_;
    QLabel* promptLabel_;
    QStackedWidget* stack_;
    QListWidget* restorePointsList_;
    QLabel* loadingLabel_;
    QDialogButtonBox* buttons_;
};

// The restore's questions answered with windows: the folder dialog, the chooser, message boxes.
class TWidgetRestoreDialogs final : public IRestoreDialogs {
public:
    TWidgetRestoreDialogs(TRestoreListWindow& chooser, IUserPrompt& prompt)
        : chooser_(chooser), prompt_(prompt) {}

    std::optional<QString> ChooseOutputDirectory(const QString& title) override;
    void ShowRestorePointsLoading() override;
    void CloseRestorePoints() override;
    std::optional<int> ChooseRestorePoint(const QStringList& shownNames) override;
    void ShowErrorMessage(const QString& text) override;
    QString AskPassword(const QString& caption, const QString& prompt) override;

private:
    TRestoreListWindow& chooser_;
    IUserPrompt& prompt_;
};

} // namespace morvane
