/*
 * Lets the user pick one restore point from a list, with a loading page in the same window while
 * the list is being prepared. The usual order is ShowLoading, then Choose with the names, or
 * CloseChooser when there is nothing to choose. A cancel during loading has no waiting call to
 * return to, so done() records it and the next Choose answers with it. TWidgetRestoreDialogs
 * passes requests on to this window and to the prompt on the interface thread.
 */
#include "ui/restore/restore_list.h"

#include "i18n/translation.h"
#include "ui/ui_thread.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace morvane {

TRestoreListWindow::TRestoreListWindow(QWidget* parent)
    : QDialog(parent), headerPanel_(new QWidget(this)), promptLabel_(new QLabel(headerPanel_)),
      stack_(new QStackedWidget(this)), restorePointsList_(new QListWidget(stack_)),
      loadingLabel_(new QLabel(stack_)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setObjectName(QStringLiteral("restorePointsWindow"));
    promptLabel_->setObjectName(QStringLiteral("promptLabel"));
    restorePointsList_->setObjectName(QStringLiteral("restorePointsList"));
    loadingLabel_->setObjectName(QStringLiteral("loadingLabel"));
    buttons_->setObjectName(QStringLiteral("buttons"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(440, 380);

    auto* header = new QHBoxLayout(headerPanel_);
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(promptLabel_);
    loadingLabel_->setAlignment(Qt::AlignCenter);
    loadingLabel_->setAutoFillBackground(true);
    restorePointsList_->setSelectionMode(QAbstractItemView::SingleSelection);
    stack_->addWidget(restorePointsList_);
    stack_->addWidget(loadingLabel_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(headerPanel_);
    layout->addWidget(stack_, 1);
    layout->addWidget(buttons_);

    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(restorePointsList_, &QListWidget::itemSelectionChanged, this, [this] {
        OkButton()->setEnabled(!IsLoading() && !restorePointsList_->selectedItems().isEmpty());
    });
    // A double click bypasses the OK button, so it checks the button's state to obey the same
    // rule.
    connect(restorePointsList_, &QListWidget::itemDoubleClicked, this, [this] {
        if (OkButton()->isEnabled())
            accept();
    });
    OkButton()->setEnabled(false);
    // Cancel has the keyboard while the list loads (nothing else can take it); Enter must not cancel
    // the restore then.
    CancelButton()->setAutoDefault(false);
    Retranslate();
}

// The box is created with both Ok and Cancel, so neither lookup gives null.
QPushButton* TRestoreListWindow::OkButton() const {
    return buttons_->button(QDialogButtonBox::Ok);
}
QPushButton* TRestoreListWindow::CancelButton() const {
    return buttons_->button(QDialogButtonBox::Cancel);
}
// The visible page is itself the loading state, which leaves no separate flag to fall out of step
// with the display.
bool TRestoreListWindow::IsLoading() const {
    return stack_->currentWidget() == loadingLabel_;
}

void TRestoreListWindow::Retranslate() {
    setWindowTitle(Translate(QStringLiteral("Restore")));
    promptLabel_->setText(Translate(QStringLiteral("Please choose a restore point:")));
    loadingLabel_->setText(Translate(QStringLiteral("Loading the list of backups...")));
    OkButton()->setText(Translate(QStringLiteral("OK")));
    CancelButton()->setText(Translate(QStringLiteral("Cancel")));
}

void TRestoreListWindow::SetLoading(bool loading) {
    // The cast gives both branches a common type; QLabel* and QListWidget* do not convert to each
    // other.
    stack_->setCurrentWidget(loading ? loadingLabel_ : static_cast<QWidget*>(restorePointsList_));
    headerPanel_->setVisible(!loading);
    OkButton()->setEnabled(!loading && !restorePointsList_->selectedItems().isEmpty());
    // Qt stacks override cursors, so each one set must be restored exactly once. busyCursor_ pairs
    // them: a second SetLoading(true) adds no cursor, and a SetLoading(false) when none is set
    // leaves other code's cursor alone.
    if (loading != busyCursor_) {
        busyCursor_ = loading;
        if (loading)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }
}

void TRestoreListWindow::ShowLoading() {
    Retranslate();
    restorePointsList_->clear();
    // Drops a cancel left over from an earlier loading, which would otherwise answer the next
    // Choose.
    cancelledWhileLoading_ = false;
    SetLoading(true);
    // Modal from its first showing, so the choice that follows the loading runs in the same window:
    // hiding it and showing it again to make it modal could leave it unmapped on a busy display.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
}

std::optional<int> TRestoreListWindow::Choose(const QStringList& shownNames) {
    // Reads and clears the flag in one step, so one cancel answers one call and the window does
    // not come up again for it.
    if (std::exchange(cancelledWhileLoading_, false))
        return std::nullopt;
    Retranslate();
    restorePointsList_->clear();
    restorePointsList_->addItems(shownNames);
    SetLoading(false);
    // The list takes the keyboard on the first point, unselected: the loading state had no field to
    // focus. A chooser still shown from the loading stays up: exec() only waits for it.
    restorePointsList_->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    restorePointsList_->setFocus();
    activateWindow();
    // The current row alone proves no choice, since row 0 was made current without being selected;
    // in an empty list it is -1.
    if (exec() != QDialog::Accepted || restorePointsList_->currentRow() < 0 ||
        restorePointsList_->selectedItems().isEmpty())
        return std::nullopt;
    // Items are added in the order of shownNames and not sorted, so the row is also the index
    // there: choosing the second of three names returns 1.
    return restorePointsList_->currentRow();
}

void TRestoreListWindow::CloseChooser() {
    // hide() does not pass through done(), so closing from code is not recorded as a cancel by the
    // user.
    if (isVisible())
        hide();
    cancelledWhileLoading_ = false;
    SetLoading(false);
}

// Both accept() and reject() end here. OK is disabled while loading, so leaving then counts as a
// cancel. The test has to come before SetLoading(false), which switches the page that IsLoading
// looks at and also restores the cursor.
void TRestoreListWindow::done(int result) {
    if (IsLoading() && isVisible())
        cancelledWhileLoading_ = true;
    SetLoading(false);
    QDialog::done(result);
}

// A restore may run its storage work on a worker; the windows are always driven from the interface
// thread.
std::optional<QString> TWidgetRestoreDialogs::ChooseOutputDirectory(const QString& title) {
    // The result is returned from the call, so the captured references stay valid while the lambda
    // runs.
    return RunOnUiThread([&] { return prompt_.ChooseFolder(title, QDir::homePath()); });
}

void TWidgetRestoreDialogs::ShowRestorePointsLoading() {
    RunOnUiThread([&] { chooser_.ShowLoading(); });
}

void TWidgetRestoreDialogs::CloseRestorePoints() {
    RunOnUiThread([&] { chooser_.CloseChooser(); });
}

std::optional<int> TWidgetRestoreDialogs::ChooseRestorePoint(const QStringList& shownNames) {
    return RunOnUiThread([&] { return chooser_.Choose(shownNames); });
}

void TWidgetRestoreDialogs::ShowErrorMessage(const QString& text) {
    RunOnUiThread([&] { prompt_.ShowError(text); });
}

// When the prompt gives no answer the result is an empty string, the same as for an empty entry.
QString TWidgetRestoreDialogs::AskPassword(const QString& caption, const QString& prompt) {
    return RunOnUiThread(
        [&] { return prompt_.AskText(caption, prompt, QString(), true).value_or(QString()); });
}

} // namespace morvane
