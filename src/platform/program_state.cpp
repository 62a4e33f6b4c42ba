/*
 * Holds the process-wide state object, fills its two folder paths and tells the main thread from
 * others by an id captured during static initialisation.
 */
#include "platform/program_state.h"

#include "platform/paths.h"
#include "platform/special_folders.h"

#include <thread>

namespace morvane {

namespace {
// Static initialisation runs on the main thread, before main().
const std::thread::id mainThreadId = std::this_thread::get_id();
} // namespace

// "Morvane Backup" gives "MorvaneBackupTmp".
QString MakeTempFolderName() {
    return QString::fromUtf16(ApplicationTitle).remove(u' ') + QStringLiteral("Tmp");
}

// Built on first use, so the object exists for whichever caller comes first.
TProgramState& Program() {
    static TProgramState state;
    return state;
}

void InitProgramPaths() {
    const QString title = QString::fromUtf16(ApplicationTitle);
    TProgramState& state = Program();
    state.ApplicationDirectory = JoinPath(ApplicationDataFolder(), title);
    state.CommonApplicationDirectory = JoinPath(CommonApplicationDataFolder(), title);
}

bool IsUserInterfaceThread() {
    return std::this_thread::get_id() == mainThreadId;
}

} // namespace morvane
