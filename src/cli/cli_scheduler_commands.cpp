// The commands of scheduled work: schedule (a job's days and times) and run-scheduler (the scheduler
// without a window, for machines without a desktop session).

#include "cli/cli_commands.h"
#include "cli/cli_support.h"
#include "core/job_commands.h"
#include "core/jobs_catalogue.h"
#include "core/run_progress.h"
#include "i18n/translation.h"
#include "platform/date_time.h"
#include "platform/power.h"
#include "platform/program_state.h"
#include "scheduler/job_starter.h"
#include "scheduler/scheduler_tick.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>

namespace morvane {

namespace {

// The position of a word is its index in the weekday array, from mon at 0 to sun at 6, so the
// order must not change.
const QStringList WeekdayWords = {QStringLiteral("mon"), QStringLiteral("tue"), QStringLiteral("wed"),
                                  QStringLiteral("thu"), QStringLiteral("fri"), QStringLiteral("sat"),
                                  QStringLiteral("sun")};

// Marks the named weekdays ("mon,fri" or "all"); the problem text, or empty.
QString ReadWeekdays(const QString& text, std::array<bool, 7>& days) {
    // The fill does two jobs: it marks every day when the text is "all" and clears every day
    // otherwise. Testing the first day is therefore enough to know which of the two happened.
    days.fill(text.trimmed().compare(u"all", Qt::CaseInsensitive) == 0);
    if (days[0])
        return QString();
    // Spaces and case do not matter: "mon, Fri" marks days 0 and 4, and a repeated day changes
    // nothing. An empty word, as after the comma in "mon,", is not found and is refused.
    for (const QString& word : text.split(u',')) {
        const qsizetype index = WeekdayWords.indexOf(word.trimmed().toLower());
        if (index < 0)
            return QStringLiteral(
                "--weekdays takes mon,tue,wed,thu,fri,sat,sun or all, separated by commas.");
        days[index] = true;
    }
    return QString();
}

// Used twice: for a word that is no number, and for a number that BuildSchedule finds out of
// range. The user sees the same text for both.
const char* const MonthDaysProblem = "--month-days takes days from 1 to 31, separated by commas.";

// Reads the listed days of the month ("1,15,31"); the problem text, or empty.
QString ReadMonthDays(const QString& text, std::vector<int>& days) {
    // Only the form is checked here; a number such as 32 passes and is left to BuildSchedule. The
    // value is stored before `ok` is tested, so "1,x" leaves 1 and 0 in the list, and the caller
    // must discard the list when a problem is returned.
    for (const QString& word : text.split(u',')) {
        bool ok = false;
        days.push_back(word.trimmed().toInt(&ok));
        if (!ok)
            return QString::fromLatin1(MonthDaysProblem);
    }
    return QString();
}

// Puts the problems found by BuildSchedule into the words of the command line. Detail is added for
// the time problems, so the user sees which --at value was meant.
QString ScheduleProblemText(const TScheduleResult& result) {
    switch (result.Problem) {
    case TScheduleProblem::None:
        return QString();
    case TScheduleProblem::NoTimes:
        return QStringLiteral("schedule needs at least one --at time.");
    case TScheduleProblem::TimeInvalid:
        return QStringLiteral("--at takes a time of day as HH:MM or HH:MM:SS: ") + result.Detail;
    case TScheduleProblem::TimeRepeated:
        return Translate(QStringLiteral("Record already exists")) + QStringLiteral(": ") + result.Detail;
    case TScheduleProblem::MonthDayOutOfRange:
        return QString::fromLatin1(MonthDaysProblem);
    }
    return QString();
}

// Builds the job's schedule from the arguments; the usage problem, or empty.
QString FillSchedule(TSchedulingSettings& schedule, const TCliArguments& arguments) {
    const bool off = arguments.Has(QStringLiteral("--off"));
    const bool weekly = arguments.Has(QStringLiteral("--weekdays"));
    const bool monthly = arguments.Has(QStringLiteral("--month-days"));
    // The sum counts the options given: 0 means that no kind of schedule was chosen, 2 or 3 that
    // they contradict each other. The choice below relies on this, taking month days when neither
    // of the other two is set.
    if (int(off) + int(weekly) + int(monthly) != 1)
        return QStringLiteral("schedule takes one of --weekdays, --month-days and --off.");
    TScheduleRequest request;
    request.Type = off      ? TScheduleRequest::Kind::Off
                   : weekly ? TScheduleRequest::Kind::DaysOfWeek
                            : TScheduleRequest::Kind::DaysOfMonth;
    request.Times = arguments.Values(QStringLiteral("--at"));
    request.CatchUp = arguments.Has(QStringLiteral("--catch-up"));
    request.Shutdown = arguments.Has(QStringLiteral("--shutdown"));
    // The times are checked before the days.
    QString daysProblem;
    if (weekly)
        daysProblem = ReadWeekdays(arguments.Value(QStringLiteral("--weekdays")), request.Weekdays);
    else if (monthly)
        daysProblem = ReadMonthDays(arguments.Value(QStringLiteral("--month-days")), request.MonthDays);
    // A list that could not be read is emptied, so BuildSchedule does not judge its half-read
    // entries. The problem itself is held back until the times have been checked: with a bad --at
    // and a bad --month-days, the time is reported.
    if (!daysProblem.isEmpty())
        request.MonthDays.clear();
    const TScheduleResult result = BuildSchedule(schedule, request);
    if (result.Problem != TScheduleProblem::None)
        return ScheduleProblemText(result);
    if (!off && !daysProblem.isEmpty())
        return daysProblem;
    // Assigned from the result only after the times and the days have both passed.
    schedule = result.Schedule;
    return QString();
}

// The window's part of the tick: the events lines go to stdout.
class TCliSchedulerWindow final : public ISchedulerWindow {
public:
    void RefreshAfterTick(const TSchedulerCounts&) override { PrintEvents(Out()); }
    // Ends the event loop that RunScheduler waits in, so the normal shutdown after that loop still
    // takes place.
    void CloseForElevatedInstance() override { QCoreApplication::quit(); }
};

// The countdown before the end-of-run power-off, as lines on stdout: every ten seconds, then each of
// the last five.
class TCliShutdownNotice final : public IShutdownDialog {
public:
    // The seconds left are taken from the first number in the message, as nothing else carries
    // them. A countdown from 27 prints 27 because it is the first line, then 20, 10 and each one
    // from 5 down. A message without a number counts as 0 and is printed too.
    void ShowShutdownMessage(const QString& message) override {
        const QRegularExpressionMatch number = QRegularExpression(QStringLiteral("\\d+")).match(message);
        const int seconds = number.hasMatch() ? number.captured().toInt() : 0;
        if (!showing_ || seconds % 10 == 0 || seconds <= 5) {
            Out() << DateTimeText(CurrentDateTime()) << ": " << message << '\n';
            Out().flush();
        }
        showing_ = true;
    }
    // Forgetting the countdown makes the next one print its first line again, whatever number it
    // starts at.
    void CloseShutdownDialog() override { showing_ = false; }

private:
    bool showing_ = false;
};

// The headless scheduler never restarts itself elevated: drive-image jobs run with its own rights.
class TNoElevation final : public IElevation {
public:
    bool RestartElevated(const QStringList&) override { return false; }
};

// Collects pointers to the catalogue's own jobs without owning them. They are meant for use at
// once; a caller that needs the jobs later should ask again.
std::vector<TJob*> JobsOf(const TJobsCatalogue& catalogue) {
    std::vector<TJob*> jobs;
    for (int i = 0; i < catalogue.Count(); ++i)
        jobs.push_back(&catalogue.At(i));
    return jobs;
}

} // namespace

int ScheduleJob(TJobsCatalogue& catalogue, const TCliArguments& arguments) {
    TJob* job = FindJob(catalogue, arguments.positional.first());
    if (!job)
        return ExitUnknownJob;
    // The options are applied to a copy, so a usage error leaves the job's schedule as it was.
    // Only SaveJobSchedule receives the new one.
    TSchedulingSettings schedule = job->Settings.Scheduling;
    if (const QString problem = FillSchedule(schedule, arguments); !problem.isEmpty())
        return Usage(problem);
    const TJobCommandResult result = SaveJobSchedule(catalogue, *job, schedule);
    return result.Outcome == TJobCommandOutcome::Done ? ExitOk : Fail(result.Message, ExitFailure);
}

int RunScheduler(TJobsCatalogue& catalogue, const TCliArguments&) {
    // Set whatever rights the process has, and before the scheduler is built. It goes with
    // TNoElevation, which turns down a restart.
    Program().StartedElevated = true;
    // The starter, window, notice and elevation are declared before the scheduler that is given
    // them, so they are destroyed after it.
    TJobStarter starter(CliRunContext());
    TCliSchedulerWindow window;
    TCliShutdownNotice notice;
    TNoElevation elevation;
    // The scheduler gets a function rather than a list, so each call sees the jobs the catalogue
    // holds at that moment.
    TScheduler scheduler([&catalogue] { return JobsOf(catalogue); },
                         {starter, window, notice, SystemPowerControl(), elevation}, GlobalOptions(), true);
    Out() << DateTimeText(CurrentDateTime()) << ": The scheduler runs " << catalogue.Count()
          << " job(s); stop it with Ctrl+C or SIGTERM.\n";
    Out().flush();
    scheduler.Enable();

    QTimer watch; // the signal handler only sets a flag, so the loop looks for it
    // In milliseconds: a stop request is noticed within about a fifth of a second while the loop
    // is free.
    watch.setInterval(200);
    QObject::connect(&watch, &QTimer::timeout, [] {
        if (InterruptRequested() || Program().ClosingRequested)
            QCoreApplication::quit();
    });
    watch.start();
    // Blocks until something calls quit, which is either the watch above or the window's
    // CloseForElevatedInstance.
    QCoreApplication::exec();

    // The scheduler is disabled before the runs are cancelled, so it does not start new ones
    // meanwhile. The events are printed only after the wait, so the last lines of the cancelled
    // runs are among them.
    scheduler.Disable();
    CancelAndWaitForRuns(JobsOf(catalogue));
    PrintEvents(Out());
    Out() << DateTimeText(CurrentDateTime()) << ": The scheduler has stopped.\n";
    Out().flush();
    return ExitOk;
}

} // namespace morvane
