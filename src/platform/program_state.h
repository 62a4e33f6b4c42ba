#pragma once

#include <QString>

#include <atomic>

namespace morvane {

inline constexpr char16_t ApplicationTitle[] = u"Morvane Backup";
inline constexpr char16_t ApplicationVersion[] = u"" MORVANE_VERSION;

// Program-wide state, one instance per process. The paths are set once at start-up, before any
// worker thread exists, and only read afterwards; only the programs and the windows read them, and hand
// them to the libraries below as parameters. The two flags are the process's own: any layer may read
// them (workers without a lock), and what ends the program or restarts it elevated sets them.
// The application title without blanks + "Tmp": the name of the default temporary folder.
QString MakeTempFolderName();

struct TProgramState {
    QString ApplicationDirectory;       // options, jobs list and job files
    QString CommonApplicationDirectory; // created at start, nothing is stored there
    QString TempFolderName = MakeTempFolderName();
    std::atomic<bool> ClosingRequested{false};
    std::atomic<bool> StartedElevated{false};
};

TProgramState& Program();

// Fills the two application directories from the user's folders (no folder is created).
void InitProgramPaths();

// True on the thread that runs the user interface (the process's main thread).
bool IsUserInterfaceThread();

} // namespace morvane
