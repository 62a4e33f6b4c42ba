/*
 * Shows a log file in a read-only window, with counts of its errors and warnings, buttons that
 * jump between them, a font choice and a way to save a copy. ShowReport and OpenReport both go
 * through StartLoading, which has the file read in the background; the answer either reaches Fill,
 * which replaces the report and everything derived from it, or closes the window with an error
 * message. The jump buttons ask the stored report for a line, starting from the caret, so the
 * report and the displayed text must change together. A request counter and a busy flag keep
 * overlapping loads apart.
 */
#include "ui/log_viewer.h"

#include "i18n/translation.h"
#include "ui/screen_fit.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace morvane {

// The counters panel is the parent of the labels and arrow buttons, so it must be declared before
// them in the class: members are initialised in the order of declaration, not in the order of this
// list.
TLogWindow::TLogWindow(IUserPrompt& prompt, QWidget* parent)
    : QDialog(parent), prompt_(prompt), textView_(new QPlainTextEdit(this)),
      countersPanel_(new QWidget(this)), errorsLabel_(new QLabel(countersPanel_)),
      warningsLabel_(new QLabel(countersPanel_)), nextErrorButton_(new QToolButton(countersPanel_)),
      nextWarningButton_(new QToolButton(countersPanel_)), fontButton_(new QPushButton(this)),
      saveAsButton_(new QPushButton(this)) {
    setObjectName(QStringLiteral("logViewer"));
    textView_->setObjectName(QStringLiteral("textView"));
    countersPanel_->setObjectName(QStringLiteral("countersPanel"));
    errorsLabel_->setObjectName(QStringLiteral("errorsLabel"));
    warningsLabel_->setObjectName(QStringLiteral("warningsLabel"));
    nextErrorButton_->setObjectName(QStringLiteral("nextErrorButton"));
    nextWarningButton_->setObjectName(QStringLiteral("nextWarningButton"));
    fontButton_->setObjectName(QStringLiteral("fontButton"));
    saveAsButton_->setObjectName(QStringLiteral("saveAsButton"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(true);
    resize(860, 560);

    textView_->setReadOnly(true);
    textView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    textView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Keeps the caret visible in a read-only text, so navigation shows where it is.
    textView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    nextErrorButton_->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    nextWarningButton_->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    auto* countersLayout = new QHBoxLayout(countersPanel_);
    countersLayout->setContentsMargins(0, 0, 0, 0);
    countersLayout->addWidget(errorsLabel_);
    countersLayout->addWidget(nextErrorButton_);
    countersLayout->addSpacing(24);
    countersLayout->addWidget(warningsLabel_);
    countersLayout->addWidget(nextWarningButton_);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(countersPanel_);
    bottom->addStretch();
    bottom->addWidget(fontButton_);
    bottom->addWidget(saveAsButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(textView_, 1);
    layout->addLayout(bottom);

    connect(nextErrorButton_, &QToolButton::clicked, this, &TLogWindow::GoToNextError);
    connect(nextWarningButton_, &QToolButton::clicked, this, &TLogWindow::GoToNextWarning);
    connect(fontButton_, &QPushButton::clicked, this, &TLogWindow::ChooseFont);
    connect(saveAsButton_, &QPushButton::clicked, this, &TLogWindow::SaveCopy);
    // An empty report gives the captions, title and button states a defined start before a file is
    // loaded. The texts set by Retranslate come only with the first load.
    Fill(TLogReport());
}

// Run at the start of each load, so the fixed texts are translated anew for every report; the
// title and the two counter captions are set by Fill instead.
void TLogWindow::Retranslate() {
    fontButton_->setText(Translate(QStringLiteral("Font...")));
    saveAsButton_->setText(Translate(QStringLiteral("Save As...")));
    nextErrorButton_->setToolTip(Translate(QStringLiteral("Next error")));
    nextErrorButton_->setAccessibleName(nextErrorButton_->toolTip());
    nextWarningButton_->setToolTip(Translate(QStringLiteral("Next warning")));
    nextWarningButton_->setAccessibleName(nextWarningButton_->toolTip());
    textView_->setAccessibleName(Translate(QStringLiteral("Log")));
}

void TLogWindow::SetBusy(bool busy) {
    // Override cursors form a stack in the application, so each one set needs exactly one restore.
    // Without this check, a second load begun during the first would push two wait cursors and
    // take back one.
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Returns at once, while the file may still be loading; Loaded tells when the text is in place.
void TLogWindow::ShowReport(const QString& path, bool showErrorsWarningsControls) {
    StartLoading(path, showErrorsWarningsControls);
    FitToScreen(*this);
    show();
}

void TLogWindow::StartLoading(const QString& path, bool showErrorsWarningsControls) {
    Retranslate();
    SetBusy(true);
    // Each load takes a new number and its answer carries it. If load 2 starts before load 1 has
    // answered, answer 1 finds request_ at 2 and is dropped without touching the busy state, which
    // answer 2 then ends.
    const quint64 request = ++request_;
    // The file is read on a worker; the window stays responsive meanwhile.
    LoadLogReportInBackground(
        path, showErrorsWarningsControls, this, [this, request, path](std::optional<TLogReport> report) {
            if (request != request_)
                return; // a later request replaced this one
            SetBusy(false);
            if (!report) {
                // The window closes before the message appears, which also makes a waiting
                // OpenReport return once this handler is done. The report from an earlier load
                // stays in report_.
                reject();
                prompt_.ShowError(Translate(QStringLiteral("Unable to read the file:")) + u' ' + path);
                return;
            }
            Fill(std::move(*report));
            Q_EMIT Loaded();
        });
}

void TLogWindow::OpenReport(const QString& path, bool showErrorsWarningsControls) {
    if (isVisible())
        hide(); // a window shown without waiting becomes modal only when shown anew
    // The answer arrives queued, so it finds the window's own event loop running.
    StartLoading(path, showErrorsWarningsControls);
    // Blocks until the window is closed, whether by the user or by the reject of a failed load.
    exec();
}

void TLogWindow::Fill(TLogReport report) {
    // Comes first, because everything below reads the new report through report_.
    report_ = std::move(report);
    // The whole text at once: a line-by-line append is far slower for long logs.
    textView_->setPlainText(report_.Text());
    textView_->moveCursor(QTextCursor::Start);
    textView_->ensureCursorVisible();
    nextErrorButton_->setEnabled(report_.ErrorCount() > 0);
    nextWarningButton_->setEnabled(report_.WarningCount() > 0);
    errorsLabel_->setText(report_.ErrorsCaption());
    warningsLabel_->setText(report_.WarningsCaption());
    countersPanel_->setVisible(report_.IsRunLog());
    setWindowTitle(report_.Title());
}

// The zero-based line of the caret. Blocks are the lines of the text itself, so the number fits
// the line numbers that the report's searches take and return.
int TLogWindow::CurrentLine() const {
    return textView_->textCursor().blockNumber();
}

void TLogWindow::SelectLine(int line) {
    const QTextBlock block = textView_->document()->findBlockByNumber(line);
    // A number outside the text leaves the caret and the selection as they were.
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    // The caret ends up at the end of the same line while the anchor stays at its start.
    // CurrentLine therefore still gives this line, and the next jump goes on from here.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    textView_->setTextCursor(cursor);
    textView_->ensureCursorVisible();
}

// The report decides which line comes next; when it has none to give, the caret stays where it is.
void TLogWindow::GoToNextError() {
    if (const std::optional<int> line = report_.NextError(CurrentLine()))
        SelectLine(*line);
}

void TLogWindow::GoToNextWarning() {
    if (const std::optional<int> line = report_.NextWarning(CurrentLine()))
        SelectLine(*line);
}

void TLogWindow::ChooseFont() {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, textView_->font(), this);
    // On cancel ok is false and the font stays. A chosen font outlasts later loads, since Fill
    // replaces only the text.
    if (ok)
        textView_->setFont(chosen);
}

void TLogWindow::SaveCopy() {
    const std::optional<QString> target =
        prompt_.ChooseSaveFile(Translate(QStringLiteral("Save As")),
                               Translate(QStringLiteral("Text Files (*.txt)")), report_.LogFileName());
    // Nothing was chosen, so no file is written and SaveFinished is not emitted.
    if (!target)
        return;
    const QString path = *target;
    SaveTextInBackground(path, report_.Lines(), this, [this, path](bool written) {
        if (!written)
            prompt_.ShowError(Translate(QStringLiteral("Unable to write the file:")) + u' ' + path);
        // Emitted for success and failure alike, after a failure only once ShowError has returned.
        Q_EMIT SaveFinished(written);
    });
}

} // namespace morvane
