/*
 * Feeds the events panel from the global logging options and saves its lines to a file the user
 * picks. The line limit and the locale are read at each flush, so a change of either applies from
 * the next one.
 */
#include "control/events_model.h"

#include "i18n/translation.h"
#include "options/options.h"

#include <QFileInfo>

namespace morvane {

bool TEventsModel::Flush() {
    return panel_.FlushEventsLog(GlobalOptions().Logging.MaxNumberOfLinesInEventsLog, InterfaceLocale());
}

bool TEventsModel::SaveToFile(IUserPrompt& prompt) const {
    std::optional<QString> path =
        prompt.ChooseSaveFile(Translate(QStringLiteral("Save to file...")),
                              Translate(QStringLiteral("Text Files (*.txt)")), QStringLiteral("events.txt"));
    // A cancelled dialog and an empty name both end without an error message.
    if (!path || path->isEmpty())
        return false;
    // The dialog's default extension: a name typed without one gets ".txt".
    if (QFileInfo(*path).suffix().isEmpty())
        path->append(QStringLiteral(".txt"));
    if (panel_.SaveToFile(*path))
        return true;
    prompt.ShowError(Translate(QStringLiteral("Unable to write the file:")) + u' ' + *path);
    return false;
}

} // namespace morvane
