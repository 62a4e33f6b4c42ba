/*
 * Loads log and history files, counts and finds their marked lines, and keeps slow file work off
 * the calling thread. Load reads and splits the file, and the constructor counts the markers once;
 * the counts stay true because no method changes the lines afterwards. Both background functions
 * fill a shared result in a worker and hand it over once the thread has finished. The markers are
 * fetched before that worker starts.
 */
#include "control/log_report.h"

#include "control/thread_handover.h"
#include "formats/text_file.h"
#include "i18n/translation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <memory>

namespace morvane {

TLogMarkers TLogMarkers::Current() {
    return {Translate(QStringLiteral("ERROR:")), Translate(QStringLiteral("WARNING:"))};
}

TLogReport::TLogReport(const QString& fileName, QStringList lines, bool runLog, const TLogMarkers& markers,
                       QString jobName)
    : fileName_(fileName), jobName_(std::move(jobName)), lines_(std::move(lines)), runLog_(runLog),
      markers_(markers) {
    for (const QString& line : std::as_const(lines_)) {
        // QString::contains() is true for an empty string, so without the isEmpty() tests an empty
        // marker would count every line.
        if (!markers_.Error.isEmpty() && line.contains(markers_.Error))
            ++errorCount_;
        else if (!markers_.Warning.isEmpty() && line.contains(markers_.Warning))
            ++warningCount_;
    }
}

namespace {

// The job a report belongs to, from where its file lies: a run log in the job's own log folder, a
// history written as "history - <job>.txt"; empty for any other file.
QString JobOfReport(const QString& path, bool runLog) {
    const QFileInfo file(path);
    if (runLog)
        return file.absoluteDir().dirName();
    const QString prefix = QStringLiteral("history - ");
    const QString suffix = QStringLiteral(".txt");
    const QString name = file.fileName();
    // The size test rejects "history - .txt", which has no job name. "history - Docs.txt" has 18
    // characters, and taking off 10 in front and 4 behind leaves "Docs".
    if (!name.startsWith(prefix) || !name.endsWith(suffix) || name.size() <= prefix.size() + suffix.size())
        return {};
    return name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
}

} // namespace

std::optional<TLogReport> TLogReport::Load(const QString& path, bool runLog, const TLogMarkers& markers) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before a failure, so the error is checked to keep a
    // cut-off file from passing as a whole one.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return TLogReport(QFileInfo(path).fileName(), SplitTextLines(bytes), runLog, markers,
                      JobOfReport(path, runLog));
}

std::optional<int> TLogReport::NextWith(const QString& marker, int currentLine) const {
    if (marker.isEmpty())
        return std::nullopt;
    const int count = int(lines_.size());
    const int current = qBound(-1, currentLine, count - 1);
    for (int line = current + 1; line < count; ++line)
        if (lines_[line].contains(marker))
            return line;
    for (int line = 0; line <= current; ++line)
        if (lines_[line].contains(marker))
            return line;
    return std::nullopt;
}

QString TLogReport::ErrorsCaption() const {
    return Translate(QStringLiteral("Errors")) + u": " + QString::number(errorCount_);
}

QString TLogReport::WarningsCaption() const {
    return Translate(QStringLiteral("Warnings")) + u": " + QString::number(warningCount_);
}

QString TLogReport::Title() const {
    const QString job = jobName_.isEmpty() ? QString() : QStringLiteral(" - ") + jobName_;
    if (!runLog_)
        return Translate(QStringLiteral("History")) + job;
    // A run log is named by its start stamp plus ".txt"; the stamp's ";" stand for ":".
    QString stamp = fileName_.left(qMax(0, int(fileName_.size()) - 4));
    stamp.replace(u';', u':');
    return Translate(QStringLiteral("Log")) + u": " + stamp + job;
}

namespace {

// Runs `work` on a thread of its own and then `delivered` on `context`'s thread, never once `context`
// is gone. When the system refuses another thread, `work` runs here instead.
void RunThenDeliver(QObject* context, const std::function<void()>& work, std::function<void()> delivered) {
    QThread* worker = QThread::create([work] {
        work();
        MarkThreadHandover();
    });
    // Connected before start(), so a quick worker cannot finish unnoticed. With `context` as
    // receiver, Qt drops the call once that object is destroyed.
    QObject::connect(
        worker, &QThread::finished, context,
        [delivered] {
            MarkThreadHandover();
            delivered();
        },
        Qt::QueuedConnection);
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    // A worker that was quick may be finished already, so both states count as started. If neither
    // holds, no finished signal will come; the thread object is deleted, the work blocks the
    // caller, and only the delivery is queued.
    if (worker->isRunning() || worker->isFinished())
        return;
    delete worker;
    work();
    QMetaObject::invokeMethod(context, std::move(delivered), Qt::QueuedConnection);
}

} // namespace

void LoadLogReportInBackground(const QString& path, bool runLog, QObject* context,
                               std::function<void(std::optional<TLogReport>)> done) {
    // Shared by both lambdas: the worker writes it and the delivery reads it later. After a failed
    // read it stays empty, and `done` is still called with that empty value.
    auto result = std::make_shared<std::optional<TLogReport>>();
    const TLogMarkers markers = TLogMarkers::Current();
    RunThenDeliver(
        context, [result, path, runLog, markers] { *result = TLogReport::Load(path, runLog, markers); },
        [result, done = std::move(done)] { done(std::move(*result)); });
}

void SaveTextInBackground(const QString& path, const QStringList& lines, QObject* context,
                          std::function<void(bool)> done) {
    auto written = std::make_shared<bool>(false);
    RunThenDeliver(
        context, [written, path, lines] { *written = WriteTextFileLines(path, lines); },
        [written, done = std::move(done)] { done(*written); });
}

} // namespace morvane
