#pragma once

#include "scheduler/scheduler_tick.h"

#include <utility>

namespace morvane {

// Starts the backup run of the job's kind: the files-and-folders run or the imaging-tool run.
class TJobStarter final : public IJobStarter {
public:
    // The owner keeps the options of `context` alive for as long as the starter starts runs.
    explicit TJobStarter(TRunContext context) : context_(std::move(context)) {}
    void StartBackup(TJob& job) override;

private:
    TRunContext context_;
};

} // namespace morvane
