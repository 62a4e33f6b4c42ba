// morvane-cli: the headless command-line tool. It reads the same application directory as the
// desktop program.

#include "cli/cli_commands.h"
#include "platform/file_names.h"
#include "platform/heap_memory.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstring>

namespace {

// The commands that run backups, whose lists of many files gain from large heap pages; the others
// start faster without the restart that takes them (a restore gained nothing and held more memory).
bool CommandRunsBackups(const char* command) {
    for (const char* runs : {"backup", "run-scheduler"}) {
        if (std::strcmp(command, runs) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && CommandRunsBackups(argv[1]))
        morvane::UseLargeHeapPages(argv);
    QCoreApplication app(argc, argv);
    // Paths are bytes: each argument is taken without loss, also where it is not UTF-8.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(morvane::NameFromBytes(argv[i]));
    return morvane::RunCli(arguments);
}
