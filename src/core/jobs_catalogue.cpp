/*
 * Keeps the program's jobs in an ordered vector that owns them, and mirrors that order on disk as
 * a text file of names beside one file per job. Loading turns each acceptable line into a job
 * object whose class follows from the kind found in its job file. Typed names and listed names go
 * through the same check, trimming and comparison, so both obey one set of rules. Moving a job
 * saves the list by itself; after Append or Take the caller has to call SaveJobsList.
 */
#include "core/jobs_catalogue.h"

#include "formats/text_file.h"
#include "jobs/job_file.h"
#include "platform/paths.h"

#include <QFile>

#include <algorithm>
#include <utility>

namespace morvane {

namespace {

const QString JobsListFileName = QStringLiteral("jobslist.qkl");

// Covers U+0020 and everything below it, so tabs and line ends count as blanks, while a no-break
// space (U+00A0) does not.
bool IsBlankOrControl(QChar c) {
    return c.unicode() <= u' ';
}

// Subtracts 32 from a-z: 'j' (0x6A) becomes 'J' (0x4A). A letter such as é comes back unchanged.
char16_t FoldAscii(char16_t c) {
    return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c;
}

// Null for any other kind, which makes the loading pass over that job.
std::unique_ptr<TJob> CreateJobOfKind(int kind, const QString& name) {
    switch (kind) {
    case 1:
        return std::make_unique<TJob_FilesAndFolders>(name);
    case 2:
        return std::make_unique<TJob_DriveImage>(name);
    default:
        return nullptr;
    }
}

} // namespace

const QString TJobsCatalogue::ForbiddenNameSymbols = QStringLiteral("<>:\"/\\|?*");

TJobsCatalogue::TJobsCatalogue(QString applicationDirectory) : directory_(std::move(applicationDirectory)) {}

bool TJobsCatalogue::ContainsForbiddenSymbols(const QString& name) {
    for (const QChar c : name)
        if (ForbiddenNameSymbols.contains(c))
            return true;
    return false;
}

QString TJobsCatalogue::TrimName(const QString& name) {
    qsizetype begin = 0;
    qsizetype end = name.size();
    // A name of nothing but blanks lets begin run up to end, so the second loop does not start and
    // the result is empty.
    while (begin < end && IsBlankOrControl(name[begin]))
        ++begin;
    while (end > begin && IsBlankOrControl(name[end - 1]))
        --end;
    return name.mid(begin, end - begin);
}

bool TJobsCatalogue::NamesEqual(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i].unicode()) != FoldAscii(b[i].unicode()))
            return false;
    return true;
}

TJobNameCheck TJobsCatalogue::CheckNewName(const QString& typed, QString* trimmed, const TJob* except) const {
    const QString name = TrimName(typed);
    if (trimmed)
        *trimmed = name;
    if (name.isEmpty())
        return TJobNameCheck::Empty;
    // "." and ".." would name a parent folder in the log and temporary paths, and a control character
    // inside a name would split its line in the jobs list.
    const bool controlInside =
        std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20; });
    // This comes before the length and duplicate checks, and the loading relies on it: it skips a
    // line only for this result, so a listed name that is too long still loads.
    if (ContainsForbiddenSymbols(typed) || controlInside || name == u"." || name == u"..")
        return TJobNameCheck::ForbiddenSymbols;
    // Counts bytes, not characters: 120 letters é make 240 bytes and are refused.
    if (name.toUtf8().size() > MaxNameBytes)
        return TJobNameCheck::TooLong;
    // The job being renamed is recognised by its address, so it may keep its name or change only
    // the case of its letters.
    for (const auto& job : jobs_)
        if (job.get() != except && NamesEqual(job->JobName, name))
            return TJobNameCheck::Taken;
    return TJobNameCheck::Ok;
}

QString TJobsCatalogue::JobsListFile() const {
    return JoinPath(directory_, JobsListFileName);
}

QString TJobsCatalogue::JobFilePath(const QString& jobName) const {
    return LocalJobFilePath(directory_, jobName);
}

// Adds to the jobs already held without clearing them; the IndexOfName test keeps a name that is
// already there from being added twice.
bool TJobsCatalogue::LoadJobsListAndJobs() {
    QFile file(JobsListFile());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, so without this test a list read halfway
    // would pass for the whole one.
    if (file.error() != QFileDevice::NoError)
        return false;
    for (const QString& name : SplitTextLines(bytes)) {
        // A line that could not be a job's name (empty, "..", a path) never reaches the file system.
        if (name.isEmpty() || CheckNewName(name, nullptr) == TJobNameCheck::ForbiddenSymbols ||
            TrimName(name) != name || IndexOfName(name) >= 0)
            continue;
        const QString path = JobFilePath(name);
        std::unique_ptr<TJob> job = CreateJobOfKind(GetJobFileKind(path), name);
        if (!job)
            continue;
        LoadLocalJobFile(*job, path);
        jobs_.push_back(std::move(job));
    }
    return true;
}

bool TJobsCatalogue::SaveJobsList() const {
    QStringList names;
    for (const auto& job : jobs_)
        names.append(job->JobName);
    return WriteTextFileLines(JobsListFile(), names);
}

int TJobsCatalogue::IndexOfExactName(const QString& name) const {
    for (int i = 0; i < Count(); ++i)
        if (jobs_[i]->JobName == name)
            return i;
    return -1;
}

int TJobsCatalogue::IndexOfName(const QString& name) const {
    for (int i = 0; i < Count(); ++i)
        if (NamesEqual(jobs_[i]->JobName, name))
            return i;
    return -1;
}

// The reference stays valid while the vector grows, because the vector moves pointers and not the
// jobs themselves.
TJob& TJobsCatalogue::Append(std::unique_ptr<TJob> job) {
    jobs_.push_back(std::move(job));
    return *jobs_.back();
}

std::unique_ptr<TJob> TJobsCatalogue::Take(int index) {
    // at() throws on a bad index before anything is changed. Later jobs then move down by one, so
    // indexes held by callers go stale.
    std::unique_ptr<TJob> job = std::move(jobs_.at(index));
    jobs_.erase(jobs_.begin() + index);
    return job;
}

bool TJobsCatalogue::Swap(int first, int second) {
    // This test also stops the moves at the ends: MoveUp(0) asks for a swap with -1, MoveDown on
    // the last job for one with Count().
    if (first < 0 || second < 0 || first >= Count() || second >= Count())
        return false;
    std::swap(jobs_[first], jobs_[second]);
    SaveJobsList();
    return true;
}

bool TJobsCatalogue::MoveUp(int index) {
    return Swap(index, index - 1);
}

bool TJobsCatalogue::MoveDown(int index) {
    return Swap(index, index + 1);
}

bool TJobsCatalogue::AnyJobIsActive() const {
    return std::any_of(jobs_.begin(), jobs_.end(), [](const auto& job) {
        // Read once, so that the three comparisons see the same value even while the worker
        // changes it.
        const TJobStatus status = job->Run.Status.load();
        return status == jsRunning || status == jsCancelling || status == jsPaused;
    });
}

} // namespace morvane
