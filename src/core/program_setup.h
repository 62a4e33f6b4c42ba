#pragma once

#include "platform/program_state.h"

#include <QString>

namespace morvane {

// Creates the program's application directory (owner-only, it holds passwords) and its common
// application directory when missing, with an events line for each. On failure sets ClosingRequested and
// returns the text of the error box the caller shows before the program ends.
bool PrepareApplicationDirectories(const TProgramState& program, QString* errorBoxText);

} // namespace morvane
