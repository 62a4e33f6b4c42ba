/*
 * Prepares jobs for the storage tests and reads their run logs back as bare texts, on which the
 * line count builds.
 */
#include "storage_test_support.h"

#include "options/options.h"
#include "platform/program_state.h"

namespace morvane::testing {

QStringList LogTexts(const TJob& job) {
    QStringList texts;
    for (const QString& line : job.Run.LastResult.Log) {
        // Only the first ": " is cut: "10:00:00: ERROR: x" gives "ERROR: x". A line without one
        // stays whole.
        const qsizetype at = line.indexOf(QStringLiteral(": "));
        texts.append(at < 0 ? line : line.mid(at + 2));
    }
    return texts;
}

int CountLines(const TJob& job, const QString& start) {
    int count = 0;
    for (const QString& text : LogTexts(job))
        count += text.startsWith(start) ? 1 : 0;
    return count;
}

void PrepareJob(TJob& job, const QString& tempRoot) {
    // The defaults go in first and single options are changed afterwards.
    job.TakeRunContext({DefaultOptions(), Program().ApplicationDirectory});
    job.JobOptions.Processing.IfDestinationNotAvailable_Wait_Sec = 0;
    job.JobOptions.General.PathForTempFiles = tempRoot;
}

} // namespace morvane::testing
