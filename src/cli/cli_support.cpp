/*
 * Parses the words after a command, prints to the two standard streams and follows a started run
 * to its end. The printing functions flush what they write and, where a command can end there,
 * hand back the exit status to end with. The interrupt handler shares one atomic flag with
 * InterruptRequested, which WaitForRun passes on as its cancel test. The handlers must therefore
 * be installed before the wait, or a signal keeps its default action and ends the process.
 */
#include "cli/cli_support.h"

#include "cli/cli_commands.h"
#include "core/job_commands.h"
#include "core/jobs_catalogue.h"
#include "core/run_progress.h"
#include "formats/events_log.h"
#include "i18n/translation.h"
#include "jobs/job.h"
#include "options/options.h"
#include "platform/program_state.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace morvane {

namespace {

const char* const UsageText =
    "Usage:\n"
    "  morvane-cli list\n"
    "  morvane-cli show NAME --json\n"
    "  morvane-cli new NAME --source PATH [--source PATH ...] --dest PATH\n"
    "              [--type mirror|full|incremental] [--full-every N] [--keep N] [--prune-before]\n"
    "              [--include EXTS | --exclude EXTS] [--user NAME --password-stdin]\n"
    "  morvane-cli backup NAME\n"
    "  morvane-cli points NAME\n"
    "  morvane-cli restore NAME --to DIR [--point N | --latest] [--keep-privileges]\n"
    "  morvane-cli restore NAME (--point N | --latest) --only PATH [--only PATH ...]\n"
    "              (--to DIR | --to-original) [--if-exists keep-both|overwrite|skip]\n"
    "  morvane-cli ls NAME [PATH] [--point N | --latest] [--json]\n"
    "  morvane-cli versions NAME PATH\n"
    "  morvane-cli find NAME PATTERN [--point N | --latest | --all-points]\n"
    "  morvane-cli cat NAME PATH [--point N | --latest]\n"
    "  morvane-cli log NAME [STAMP]\n"
    "  morvane-cli history NAME\n"
    "  morvane-cli import FILE.bmj [--user NAME --password-stdin]\n"
    "  morvane-cli remove NAME [--with-backups]\n"
    "  morvane-cli rename NAME NEW-NAME\n"
    "  morvane-cli duplicate NAME [NEW-NAME]\n"
    "  morvane-cli schedule NAME (--weekdays mon,...|all | --month-days 1,...,31) --at HH:MM[:SS]\n"
    "              [--at HH:MM[:SS] ...] [--catch-up] [--shutdown]\n"
    "  morvane-cli schedule NAME --off\n"
    "  morvane-cli run-scheduler\n"
    "  morvane-cli --help | -h\n"
    "  morvane-cli --version\n";

// Set by the signal handler and not cleared again here, so after one signal each later wait is
// asked to cancel as well.
std::atomic<bool> interruptRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// Storing a lock-free atomic is among the few things a signal handler may do. Printing, allocating
// or taking a lock here could deadlock with the code that was interrupted.
extern "C" void OnInterruptSignal(int) {
    interruptRequested.store(true);
}

// Only the pair CR LF is replaced; a CR or an LF standing alone stays as it is.
QString PlainLineBreaks(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

TRunContext CliRunContext() {
    return {GlobalOptions(), Program().ApplicationDirectory};
}

QTextStream& Out() {
    // One stream is created at first use and shared by all callers. It buffers, so text may stay
    // unseen until somebody flushes.
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& Err() {
    static QTextStream stream(stderr);
    return stream;
}

int Usage(const QString& problem) {
    // With an empty problem only the usage text is printed, still on stderr and with the usage
    // status.
    if (!problem.isEmpty())
        Err() << problem << '\n';
    Err() << UsageText;
    Err().flush();
    return ExitUsage;
}

int Help() {
    Out() << UsageText;
    Out().flush();
    return ExitOk;
}

int Fail(const QString& message, int status) {
    Err() << PlainLineBreaks(message) << '\n';
    Err().flush();
    return status;
}

// Parsing stops at the first problem and keeps what was read before it, so a caller has to look at
// `problem` before trusting the rest. For example, "Docs --point 3 --json", with --point taking a
// value and --json a flag, gives the positional word "Docs" and the pairs (--point, 3) and
// (--json, empty).
TCliArguments::TCliArguments(const QStringList& arguments, const QSet<QString>& valueOptions,
                             const QSet<QString>& flags) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        // Only two dashes make an option: "-x" is stored as a positional word.
        if (!word.startsWith(QStringLiteral("--"))) {
            positional.append(word);
        } else if (flags.contains(word)) {
            options_.append({word, QString()});
        } else if (!valueOptions.contains(word)) {
            problem = QStringLiteral("Unknown option: ") + word;
            return;
        } else if (i + 1 == arguments.size()) {
            problem = word + QStringLiteral(" needs a value.");
            return;
        } else {
            // The next word is taken whatever it looks like, even when it starts with "--", and
            // the increment keeps the loop from reading it again as an option.
            options_.append({word, arguments[++i]});
        }
    }
}

bool TCliArguments::Has(const QString& option) const {
    for (const auto& [name, value] : options_)
        if (name == option)
            return true;
    return false;
}

// When an option is repeated the last value wins. An empty result can mean a missing option, a
// flag or an empty value; Has tells whether the option was there.
QString TCliArguments::Value(const QString& option) const {
    const QStringList values = Values(option);
    return values.isEmpty() ? QString() : values.last();
}

QStringList TCliArguments::Values(const QString& option) const {
    QStringList values;
    for (const auto& [name, value] : options_)
        if (name == option)
            values.append(value);
    return values;
}

void PrintEvents(QTextStream& stream) {
    for (const QString& line : TakePendingEvents())
        stream << PlainLineBreaks(line) << '\n';
    stream.flush();
}

TJob* FindJob(const TJobsCatalogue& catalogue, const QString& name) {
    if (TJob* job = FindJobByName(catalogue, name))
        return job;
    // The status that Fail returns is dropped here, so a caller that gets nullptr has to choose
    // the exit status itself, without printing the message again.
    Fail(JobNotFoundMessage(name), ExitUnknownJob);
    return nullptr;
}

void InstallInterruptHandlers() {
    // The braces zero the structure, so no flags are set. Without SA_RESTART a signal can also
    // break off a blocking system call with EINTR.
    struct sigaction action {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool InterruptRequested() {
    return interruptRequested.load();
}

int WaitForRun(TJob& job, bool showCounters) {
    const bool terminal = isatty(fileno(stdout)) != 0;
    QString shown;
    QDateTime waitShown;
    TRunWatch watch;
    watch.CancelRequested = InterruptRequested;
    // The callback holds references to the locals above, so it must not be called after this
    // function has returned.
    watch.Progress = [&](const TJob& running) {
        const QString progress = ProgressText(running, showCounters);
        // Plain output gets a line per file seen and one per wait before a retry; a terminal gets one
        // line rewritten in place, which counts a wait down.
        const QDateTime wait = running.Run.RetryDeadline();
        // A wait is recognised by its deadline. While the text counts down 10, 9, 8 the deadline
        // stays the same, so plain output gets one line and not three.
        const bool newWait = wait.isValid() && wait != waitShown;
        const bool changed = terminal ? progress != shown : (wait.isValid() ? newWait : progress != shown);
        waitShown = wait;
        // Plain output skips progress that has neither a path nor a wait, as there is no file to
        // name yet. A terminal shows it, because the next text overwrites it.
        if (changed && (terminal || wait.isValid() || !ProgressPath(running).isEmpty())) {
            if (terminal)
                Out() << "\r\033[K" << progress.left(200);
            else
                Out() << progress << '\n';
            Out().flush();
        }
        // Remembered even when nothing was printed, so the next call compares with the latest
        // text.
        shown = progress;
    };
    // Progress is shown every quarter second; the end of the run is seen at once.
    const TRunOutcome outcome = WaitForRunEnd(job, watch);
    // Erases the progress line so that the events start on a clean one. PrintEvents flushes the
    // stream, also when there are no events.
    if (terminal && !shown.isEmpty())
        Out() << "\r\033[K";
    PrintEvents(Out());
    switch (outcome) {
    case TRunOutcome::Cancelled:
        return ExitCancelled;
    case TRunOutcome::FinishedWithErrors:
        return ExitFailure;
    case TRunOutcome::Finished:
        break;
    }
    return ExitOk;
}

} // namespace morvane
