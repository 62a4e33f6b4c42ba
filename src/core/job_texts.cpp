/*
 * Words the outcome of a job's last run as one translated line, choosing a pattern from the result
 * and filling in the end time.
 */
#include "core/job_texts.h"

#include "i18n/translation.h"
#include "jobs/job.h"
#include "platform/date_time.h"

#include <QLocale>

namespace morvane {

namespace {

// Short date and long time; the time is left out when it is exactly midnight.
QString EndTimeText(TDateTime value) {
    const QDateTime moment = FromDateTimeValue(value);
    const QLocale locale = InterfaceLocale();
    if (moment.time() == QTime(0, 0))
        return locale.toString(moment.date(), QLocale::ShortFormat);
    return DateTimeText(moment, locale);
}

} // namespace

QString LastResultText(const TJob& job) {
    const TJobResult& result = job.Run.LastResult;
    if (result.StartTime == 0 && result.EndTime == 0)
        return Translate(QStringLiteral("Never started"));
    QString pattern = TR_NOOP("Finished on %s");
    // The first match wins: a cancelled run with 3 errors reads as cancelled, and warnings count
    // only when there are no errors.
    if (result.Cancelled)
        pattern = TR_NOOP("Cancelled on %s");
    else if (result.ErrorsCount >= 1)
        pattern = TR_NOOP("Finished with errors on %s");
    else if (result.WarningsCount >= 1)
        pattern = TR_NOOP("Finished with warnings on %s");
    // Translation comes before the time is filled in, since the pattern with its %s is the text to
    // look up.
    return FormatText(Translate(pattern), {EndTimeText(result.EndTime)});
}

} // namespace morvane
