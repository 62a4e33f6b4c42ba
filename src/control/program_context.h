#pragma once

#include "jobs/run_context.h"
#include "options/options.h"
#include "platform/program_state.h"

namespace morvane {

// The windows' run context: the program's options (set up at start, changed by the options window)
// and its folder. The layers below take it from here as a parameter and never reach the
// process-wide state themselves.
inline TRunContext ProgramRunContext() {
    return {GlobalOptions(), Program().ApplicationDirectory};
}

} // namespace morvane
