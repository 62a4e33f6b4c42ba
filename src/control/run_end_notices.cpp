/*
 * Compares each job's activity with that of the previous tick and notifies the desktop when a
 * backup run has dropped to jsNone cancelled or with errors.
 */
#include "control/run_end_notices.h"

#include "i18n/translation.h"
#include "jobs/job.h"
#include "platform/desktop_notifications.h"
#include "platform/program_state.h"
#include "scheduler/scheduler_tick.h"

namespace morvane {

void TRunEndNotices::AfterTick(const std::vector<TJob*>& jobs) {
    QHash<const TJob*, bool> now;
    for (TJob* job : jobs) {
        const TJobStatus status = job->Run.Status;
        // Restores and the reading of restore points are no backup runs and leave the result alone.
        const bool active = IsJobActive(*job) && job->Run.Operation == joBackup;
        now.insert(job, active);
        // A job seen for the first time counts as inactive before, so an old result raises no
        // notice.
        if (!wasActive_.value(job, false) || status != jsNone)
            continue;
        QString text;
        // Cancelled is tested first: a cancelled run with 3 errors is reported as cancelled.
        if (job->Run.LastResult.Cancelled)
            text = Translate(QStringLiteral("Backup job \"%s\" was cancelled."));
        else if (job->Run.LastResult.ErrorsCount > 0)
            text = Translate(QStringLiteral("Backup job \"%s\" finished with errors."));
        else
            continue;
        notifications_.Notify(QString::fromUtf16(ApplicationTitle), FormatText(text, {job->JobName}));
    }
    // Replacing the whole map drops the pointers of jobs no longer in the list.
    wasActive_ = now;
}

} // namespace morvane
