/*
 * Makes sure that the private and the common application directory exist, logging what it creates
 * and asking the program to close at the first failure.
 */
#include "core/program_setup.h"

#include "formats/events_log.h"
#include "i18n/translation.h"
#include "platform/program_state.h"
#include "platform/special_folders.h"

#include <QDir>
#include <QFileInfo>

namespace morvane {

namespace {

bool PrepareOne(const QString& path, bool privateFolder, QString* errorBoxText) {
    // Taken before the creation; afterwards it would be true and the log would miss the new
    // directory.
    const bool existed = QFileInfo(path).isDir();
    // The private directory goes through its own function even when it exists, while an existing
    // common one is left as it is.
    const bool ready = privateFolder ? CreatePrivateDirectory(path) : (existed || QDir().mkpath(path));
    if (ready) {
        if (!existed)
            AddToEventsLog(Translate(QStringLiteral("Application directory is created:")) + u' ' + path);
        return true;
    }
    const QString error = Translate(QStringLiteral("ERROR: Unable to create application directory:"));
    AddToEventsLog(error + u' ' + path);
    if (errorBoxText)
        *errorBoxText = error + path + QStringLiteral("\r\n\r\n") +
                        Translate(QStringLiteral(
                            "Please make sure the directory is accessible, and restart the program."));
    Program().ClosingRequested = true;
    return false;
}

} // namespace

bool PrepareApplicationDirectories(const TProgramState& program, QString* errorBoxText) {
    // After a failure the second directory is not tried, so the error text describes the first.
    return PrepareOne(program.ApplicationDirectory, true, errorBoxText) &&
           PrepareOne(program.CommonApplicationDirectory, false, errorBoxText);
}

} // namespace morvane
