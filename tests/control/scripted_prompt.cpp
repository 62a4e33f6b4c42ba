/*
 * Answers the program's questions from a queue and writes each one down as "Kind: text". A
 * question is recorded first and then takes the front answer, which is read as the type that the
 * question needs. Errors, information and messages are recorded without taking an answer, so they
 * do not shift the script.
 */
#include "scripted_prompt.h"

namespace morvane::test {

ScriptedPrompt::Answer ScriptedPrompt::Next() {
    // An empty script yields a monostate, which matches none of the types asked for, so the
    // callers cancel or say No.
    if (answers_.empty())
        return std::monostate{};
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

std::optional<QString> ScriptedPrompt::NextText() {
    const Answer answer = Next();
    // An answer of another type is used up as well and counts as a cancel.
    if (const auto* text = std::get_if<QString>(&answer))
        return *text;
    return std::nullopt;
}

std::optional<QString> ScriptedPrompt::ChooseFolder(const QString& title, const QString&) {
    asked << QStringLiteral("ChooseFolder: ") + title;
    return NextText();
}

std::optional<QString> ScriptedPrompt::ChooseSaveFile(const QString& title, const QString&, const QString&) {
    asked << QStringLiteral("ChooseSaveFile: ") + title;
    return NextText();
}

std::optional<int> ScriptedPrompt::ChooseItem(const QString& title, const QString&,
                                              const QStringList& items) {
    // With the items a and b the record ends in " [a | b]", so a test can check the choices
    // offered.
    asked << QStringLiteral("ChooseItem: ") + title + QStringLiteral(" [") +
                 items.join(QStringLiteral(" | ")) + QStringLiteral("]");
    const Answer answer = Next();
    if (const int* index = std::get_if<int>(&answer))
        return *index;
    return std::nullopt;
}

bool ScriptedPrompt::Confirm(const QString& text) {
    asked << QStringLiteral("Confirm: ") + text;
    const Answer answer = Next();
    // Only a scripted bool that is true means Yes; a number or text in its place means No.
    const bool* yes = std::get_if<bool>(&answer);
    return yes && *yes;
}

bool ScriptedPrompt::ConfirmAction(const QString& text, const QString& actionText, const QString& safeText) {
    asked << QStringLiteral("Confirm: ") + text + QStringLiteral(" [") + actionText + QStringLiteral(" | ") +
                 safeText + u']';
    const Answer answer = Next();
    const bool* yes = std::get_if<bool>(&answer);
    return yes && *yes;
}

void ScriptedPrompt::ShowError(const QString& text) {
    asked << QStringLiteral("Error: ") + text;
}
void ScriptedPrompt::ShowInformation(const QString& text) {
    asked << QStringLiteral("Information: ") + text;
}
void ScriptedPrompt::ShowMessage(const QString& text) {
    asked << QStringLiteral("Message: ") + text;
}

std::optional<QString> ScriptedPrompt::AskText(const QString& caption, const QString&,
                                               const QString& initialText, bool) {
    asked << QStringLiteral("AskText: ") + caption;
    // Kept apart from `asked`, whose entry holds the caption alone.
    proposed << initialText;
    return NextText();
}

} // namespace morvane::test
