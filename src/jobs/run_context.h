#pragma once

#include "options/options.h"

#include <QString>

namespace morvane {

// What a run or a job command takes from the program that starts it: the options in force and the
// program's folder (options, jobs list, local job files, completed-backup marks, the installation
// identity). The program owns both and hands them down; a run copies them into its job when it
// begins, so its worker never reads process-wide state.
struct TRunContext {
    const TOptions& Options;
    QString ApplicationDirectory;
};

} // namespace morvane
