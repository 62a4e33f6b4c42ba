/*
 * Puts the program's questions and messages to the user as modal Qt dialogs. Each dialog lives on
 * the stack of the method that asks, which blocks in exec() and turns the outcome into a plain
 * value: a cancelled choice or text gives nullopt, a declined confirmation gives false. Button
 * texts are translated anew for each question. The simple messages and Confirm() share
 * ShowMessageBox(), while ConfirmAction() builds its own box because its buttons carry the
 * caller's words.
 */
#include "ui/widget_prompt.h"

#include "i18n/translation.h"
#include "platform/program_state.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardPaths>

namespace morvane {

namespace {

// A plain message leaves the switch and gets the application's title. A new kind needs a case here
// and in IconFor(), or it falls through to the title and to no icon.
QString CaptionFor(TMessageKind kind) {
    switch (kind) {
    case TMessageKind::Warning:
        return Translate(QStringLiteral("Warning"));
    case TMessageKind::Error:
        return Translate(QStringLiteral("Error"));
    case TMessageKind::Information:
        return Translate(QStringLiteral("Information"));
    case TMessageKind::Confirmation:
        return Translate(QStringLiteral("Confirm"));
    case TMessageKind::Plain:
        break;
    }
    return QString::fromUtf16(ApplicationTitle);
}

QMessageBox::Icon IconFor(TMessageKind kind) {
    switch (kind) {
    case TMessageKind::Warning:
        return QMessageBox::Warning;
    case TMessageKind::Error:
        return QMessageBox::Critical;
    case TMessageKind::Information:
        return QMessageBox::Information;
    case TMessageKind::Confirmation:
        return QMessageBox::Question;
    case TMessageKind::Plain:
        break;
    }
    return QMessageBox::NoIcon;
}

// The file dialogs' own button texts are only translated through Qt's catalogues, which the program
// does not ship; the two that matter carry ours.
void TranslateFileDialog(QFileDialog& dialog, const QString& acceptText) {
    // Qt's own dialog replaces the platform's, so the two labels set below are the ones shown.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, acceptText);
    dialog.setLabelText(QFileDialog::Reject, Translate(QStringLiteral("Cancel")));
}

// Texts keep the CR LF line breaks of the program's files; a window shows (and a screen reader reads)
// plain line breaks.
QString ShownText(QString text) {
    // "a\r\nb" becomes "a\nb"; a lone CR or LF stays as it is.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// A box sized to a short text is narrower than its caption bar needs, and the window manager cuts the
// caption ("Mor...kup"). The box keeps room for the caption in a bold font beside the frame's icon and
// buttons, each about a line high.
void KeepCaptionReadable(QMessageBox& box) {
    // The layout inside a message box belongs to Qt, so its type is checked; if it were not a
    // grid, the box would simply keep its natural width.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    QFont captionFont = box.font();
    captionFont.setBold(true);
    const QFontMetrics metrics(captionFont);
    // With a caption 150 pixels wide and a line height of 16, the box gets at least 150 + 8 * 16 =
    // 278 pixels.
    const int width = metrics.horizontalAdvance(box.windowTitle()) + 8 * metrics.height();
    // A message box takes its size from its layout, so the width is imposed by a spacer of no
    // height. rowCount() is the first free row, and the spacer spans all columns so that no single
    // one is stretched.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

} // namespace

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& text, TMessageKind kind,
                                           QMessageBox::StandardButtons buttons) {
    QMessageBox box(IconFor(kind), CaptionFor(kind), ShownText(text), buttons, parent);
    // Paths, addresses and error texts can be selected with the mouse and copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    const std::pair<QMessageBox::StandardButton, QString> labels[] = {
        {QMessageBox::Ok, Translate(QStringLiteral("OK"))},
        {QMessageBox::Cancel, Translate(QStringLiteral("Cancel"))},
        {QMessageBox::Yes, Translate(QStringLiteral("Yes"))},
        {QMessageBox::No, Translate(QStringLiteral("No"))},
    };
    // button() returns null for a standard button the box does not have, so the table can list
    // more than were asked for. A standard button missing from the table would keep Qt's own text.
    for (const auto& [which, label] : labels)
        if (QAbstractButton* button = box.button(which))
            button->setText(label);
    // Measures the window title, so it has to come after the box has its caption.
    KeepCaptionReadable(box);
    return QMessageBox::StandardButton(box.exec());
}

std::optional<QString> TWidgetPrompt::ChooseFolder(const QString& title, const QString& startFolder) {
    QFileDialog dialog(parent_, title, startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    TranslateFileDialog(dialog, Translate(QStringLiteral("OK")));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Qt reports paths with forward slashes; on Windows "C:/Data" is returned as "C:\Data".
    return QDir::toNativeSeparators(dialog.selectedFiles().first());
}

std::optional<QString> TWidgetPrompt::ChooseSaveFile(const QString& title, const QString& filter,
                                                     const QString& proposedName) {
    // A bare name opens in the user's documents folder rather than wherever the program was started.
    const QString proposed = QFileInfo(proposedName).isAbsolute()
                                 ? proposedName
                                 : QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                       .filePath(proposedName);
    QFileDialog dialog(parent_, title, proposed, filter);
    // In save mode Qt's dialog itself asks before an existing file is chosen for replacement.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    TranslateFileDialog(dialog, Translate(QStringLiteral("Save")));
    // The constructor's path decides the folder to start in; this call puts the proposed name in
    // the name field.
    dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<int> TWidgetPrompt::ChooseItem(const QString& title, const QString& prompt,
                                             const QStringList& items) {
    // With nothing to choose from, no dialog appears and the answer is the same as for a cancel.
    if (items.isEmpty())
        return std::nullopt;
    QInputDialog dialog(parent_);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    dialog.setOkButtonText(Translate(QStringLiteral("OK")));
    dialog.setCancelButtonText(Translate(QStringLiteral("Cancel")));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The dialog gives back the text, not its position, so the index is that of the first equal
    // item. The items have to differ from one another for the index to be exact: in {"A", "B",
    // "A"} the third entry would come back as 0.
    const int index = int(items.indexOf(dialog.textValue()));
    return index < 0 ? std::nullopt : std::optional<int>(index);
}

// Escape counts as No, because Qt takes the only button with the No role as the escape button; the
// result is true only for a click on Yes.
bool TWidgetPrompt::Confirm(const QString& text) {
    return ShowMessageBox(parent_, text, TMessageKind::Confirmation, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool TWidgetPrompt::ConfirmAction(const QString& text, const QString& actionText, const QString& safeText) {
    QMessageBox box(QMessageBox::Question, CaptionFor(TMessageKind::Confirmation), ShownText(text),
                    QMessageBox::NoButton, parent_);
    QPushButton* action = box.addButton(actionText, QMessageBox::AcceptRole);
    QPushButton* safe = box.addButton(safeText, QMessageBox::RejectRole);
    // Enter as the box opens, Escape and the close box all lead to the safe button, so the action
    // needs a deliberate choice.
    box.setDefaultButton(safe);
    box.setEscapeButton(safe);
    KeepCaptionReadable(box);
    box.exec();
    // The buttons are custom ones without a StandardButton value, so the clicked button is
    // compared instead of the result of exec().
    return box.clickedButton() == action;
}

void TWidgetPrompt::ShowError(const QString& text) {
    ShowMessageBox(parent_, text, TMessageKind::Error);
}

void TWidgetPrompt::ShowInformation(const QString& text) {
    ShowMessageBox(parent_, text, TMessageKind::Information);
}

void TWidgetPrompt::ShowMessage(const QString& text) {
    ShowMessageBox(parent_, text, TMessageKind::Plain);
}

// An accepted empty text comes back as an empty string, distinct from the nullopt of a cancel.
// With `secret` the typed characters are masked.
std::optional<QString> TWidgetPrompt::AskText(const QString& caption, const QString& prompt,
                                              const QString& initialText, bool secret) {
    QInputDialog dialog(parent_);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(initialText);
    dialog.setTextEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setOkButtonText(Translate(QStringLiteral("OK")));
    dialog.setCancelButtonText(Translate(QStringLiteral("Cancel")));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

} // namespace morvane
