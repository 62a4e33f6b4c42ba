/*
 * Records what the scheduler asks for and answers with results the test has chosen.
 */
#include "scheduler_fakes.h"

namespace morvane::testing {

void FakeJobStarter::StartBackup(TJob& job) {
    Started.append(job.JobName);
    job.Run.Status = jsRunning;
    job.Run.LastResult.StartTime = Now();
    // Called last, so the hook finds the job already recorded and running, and may tick again or
    // throw.
    if (OnStart)
        OnStart(job);
}

void FakeSchedulerWindow::RefreshAfterTick(const TSchedulerCounts& counts) {
    ++Refreshes;
    LastCounts = counts;
}

bool FakePowerControl::SwitchOff() {
    Calls.append(QStringLiteral("switch off"));
    return SwitchOffSucceeds;
}

bool FakeElevation::RestartElevated(const QStringList& arguments) {
    Requests.push_back(arguments);
    if (OnRequest)
        OnRequest();
    return Accept;
}

} // namespace morvane::testing
