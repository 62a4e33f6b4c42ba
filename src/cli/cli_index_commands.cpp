// The commands that read what the points of a job hold without restoring them: ls, versions, find, cat.

#include "cli/cli_commands.h"
#include "cli/cli_support.h"
#include "engine/entry_metadata.h"
#include "engine/point_index.h"
#include "engine/restore_run.h"
#include "i18n/translation.h"
#include "platform/file_names.h"
#include "storage/file_operation.h"
#include "storage/storage_connection.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace morvane {

namespace {

// The job's index, opened from its storage or the cache; nullptr after saying why not.
class TJobIndex {
public:
    // Leaves the object in one of two states: job_ set and the index open, or job_ null and
    // status_ holding the exit status after the message was printed. Callers must test Opened
    // before using Job, Index or JobFolder.
    TJobIndex(TJobsCatalogue& catalogue, const QString& name) {
        TJob* found = FindJob(catalogue, name);
        if (!found) {
            status_ = ExitUnknownJob;
            return;
        }
        // Null for a job of the other kind, which also leaves the object in its not-opened state.
        job_ = dynamic_cast<TJob_FilesAndFolders*>(found);
        if (!job_) {
            status_ = Fail(
                FormatText(Translate(QStringLiteral("\"%s\" is a drive-image job: it has no files to list.")),
                           {found->JobName}),
                ExitFailure);
            return;
        }
        // The run context is handed over before the index is opened, since opening may have to go
        // to the job's storage.
        job_->TakeRunContext(CliRunContext());
        if (const QString failure = OpenPointIndex(*job_, opened_); !failure.isEmpty()) {
            status_ = Fail(failure, ExitFailure);
            // Marks the object as not opened, and so keeps the destructor from disconnecting.
            job_ = nullptr;
        }
    }
    // Every early return of the commands below passes through here, so none of them has to
    // disconnect by itself.
    ~TJobIndex() {
        if (job_)
            DisconnectFromStorage(*job_);
    }
    TJobIndex(const TJobIndex&) = delete;
    TJobIndex& operator=(const TJobIndex&) = delete;

    bool Opened() const { return job_ != nullptr; }
    int Status() const { return status_; }
    TJob_FilesAndFolders& Job() const { return *job_; }
    const TPointIndex& Index() const { return opened_.Index; }
    const QString& JobFolder() const { return opened_.JobFolder; }

    // The point --point N or --latest names (the newest without either), counted as `points` shows
    // them; nothing after saying what is wrong.
    std::optional<int> ChosenPoint(const TCliArguments& arguments) {
        // Points are numbered from 0 inside and from 1 for the user. With no points there is
        // nothing to choose, whichever switch was given.
        const int count = Index().PointCount();
        if (count == 0) {
            status_ = Fail(Translate(QStringLiteral("The job has no restore points.")), ExitFailure);
            return std::nullopt;
        }
        // --latest needs no test of its own, because it means the same as giving neither switch.
        if (!arguments.Has(QStringLiteral("--point")))
            return count - 1;
        bool ok = false;
        const int number = arguments.Value(QStringLiteral("--point")).toInt(&ok);
        // With three points, "1" to "3" pass and "3" becomes index 2; "0", "4" and "x" are refused
        // with the text as typed.
        if (!ok || number < 1 || number > count) {
            status_ =
                Fail(FormatText(Translate(QStringLiteral(
                                    "There is no restore point %s: the job has restore points 1 to %s.")),
                                {arguments.Value(QStringLiteral("--point")), QString::number(count)}),
                     ExitFailure);
            return std::nullopt;
        }
        return number - 1;
    }

    // The entry a path names (as ls prints it, or with a trailing "/"); nothing after saying so.
    std::optional<TEntryId> Entry(const QString& path) {
        QString trimmed = path;
        // Stops at one character so that "/" survives: "/home/" becomes "/home", and "///" becomes
        // "/".
        while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
            trimmed.chop(1);
        // The root is stored under the empty name, so "/" is turned into that. Other paths are
        // decoded from the list form, the reverse of what ShownPath prints, so a line copied from
        // ls finds its entry again.
        const QByteArray bytes = trimmed == u"/" ? QByteArray() : DecodeListEntry(trimmed);
        const std::optional<TEntryId> id = Index().Find(bytes);
        if (!id)
            status_ = Fail(Translate(QStringLiteral("No restore point of the job holds:")) + u' ' + path,
                           ExitFailure);
        return id;
    }

    // For helpers outside the class, such as VersionAt, so that a command can return Status after
    // any failed step.
    void SetStatus(int status) { status_ = status; }

private:
    TJob_FilesAndFolders* job_ = nullptr;
    TOpenedPointIndex opened_;
    int status_ = ExitOk;
};

// Deleted has no letter of its own and falls out of the switch to the dash.
char KindLetter(TIndexKind kind) {
    switch (kind) {
    case TIndexKind::File:
        return 'f';
    case TIndexKind::Folder:
        return 'd';
    case TIndexKind::Link:
        return 'l';
    case TIndexKind::Deleted:
        break;
    }
    return '-';
}

// The mask drops the file-type bits and keeps the permissions with the set-user, set-group and
// sticky bits, in at least four octal digits: 0100644 gives "0644" and 0104755 gives "4755".
QString ModeText(uint32_t mode) {
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QChar(u'0'));
}

// Shown in local time to the second; the nanoseconds are dropped.
QString TimeText(const timespec& time) {
    return QDateTime::fromSecsSinceEpoch(time.tv_sec).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A path on one line: as it is, or (a line break in a name, bytes that are not UTF-8) as the list files
// write it.
QString ShownPath(const TPointIndex& index, TEntryId id) {
    return EncodeListEntry(index.Path(id));
}

// Five tab-separated columns: kind, mode, size, time, path. The path comes last and on one line,
// so each entry stays one line of output.
QString EntryLine(const TPointIndex& index, const TPointEntry& entry) {
    const TEntryVersion& version = entry.Version;
    return QChar::fromLatin1(KindLetter(version.Kind)) + u'\t' + ModeText(version.Mode) + u'\t' +
           QString::number(version.Size) + u'\t' + TimeText(version.LastWrite) + u'\t' +
           ShownPath(index, entry.Id);
}

// The same five values as EntryLine. The mode stays a string because JSON has no octal numbers and
// the leading zero would be lost.
QJsonObject EntryJson(const TPointIndex& index, const TPointEntry& entry) {
    const TEntryVersion& version = entry.Version;
    return {{QStringLiteral("kind"), QString(QChar::fromLatin1(KindLetter(version.Kind)))},
            {QStringLiteral("mode"), ModeText(version.Mode)},
            {QStringLiteral("size"), qint64(version.Size)},
            {QStringLiteral("time"), TimeText(version.LastWrite)},
            {QStringLiteral("path"), ShownPath(index, entry.Id)}};
}

// An empty list still gives a valid document, an empty array, with json, and no output at all
// without it.
void PrintEntries(const TPointIndex& index, const std::vector<TPointEntry>& entries, bool json) {
    if (json) {
        QJsonArray array;
        for (const TPointEntry& entry : entries)
            array.append(EntryJson(index, entry));
        Out() << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    } else {
        for (const TPointEntry& entry : entries)
            Out() << EntryLine(index, entry) << '\n';
    }
    Out().flush();
}

QString ChangeText(TVersionChange change) {
    switch (change) {
    case TVersionChange::Added:
        return QStringLiteral("added");
    case TVersionChange::Changed:
        return QStringLiteral("changed");
    case TVersionChange::Deleted:
        return QStringLiteral("deleted");
    }
    return QString();
}

QString ShownPointName(const TPointIndex& index, int point) {
    return index.IsMirror() ? QStringLiteral("mirror")
                            : ShownRestorePointName(index.PointNames().value(point));
}

// Writes the bytes as they are, past the text stream Out(), which would re-encode them. A short
// count means that the output failed.
bool WriteToStandardOutput(const QByteArray& bytes) {
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
}

// The version of `path` at `point`; nothing after saying what is wrong.
std::optional<TPointEntry> VersionAt(TJobIndex& job, int point, const QString& path) {
    // Two failures are kept apart: no point of the job knows the path, which Entry reports, or the
    // path is known but this point does not hold it. In both the status is set on job and the
    // caller just returns it.
    const std::optional<TEntryId> id = job.Entry(path);
    if (!id)
        return std::nullopt;
    const std::optional<TEntryVersion> version = job.Index().At(*id, point);
    if (!version) {
        job.SetStatus(Fail(FormatText(Translate(QStringLiteral("Restore point %s does not hold:")),
                                      {QString::number(point + 1)}) +
                               u' ' + path,
                           ExitFailure));
        return std::nullopt;
    }
    return TPointEntry{*id, *version};
}

bool PointAndLatestClash(const TCliArguments& arguments) {
    return arguments.Has(QStringLiteral("--point")) && arguments.Has(QStringLiteral("--latest"));
}

} // namespace

int ListPointEntries(TJobsCatalogue& catalogue, const TCliArguments& arguments) {
    // Checked before the job is opened, so a usage error costs no access to the storage.
    if (PointAndLatestClash(arguments))
        return Usage(QStringLiteral("--point and --latest exclude each other."));
    TJobIndex job(catalogue, arguments.positional.first());
    if (!job.Opened())
        return job.Status();
    const std::optional<int> point = job.ChosenPoint(arguments);
    if (!point)
        return job.Status();
    // Without a second argument the root is listed.
    const std::optional<TPointEntry> entry =
        VersionAt(job, *point, arguments.positional.value(1, QStringLiteral("/")));
    if (!entry)
        return job.Status();
    const bool json = arguments.Has(QStringLiteral("--json"));
    // A folder lists its children at that point, not itself; anything else is listed as a single
    // entry, as ls does.
    if (entry->Version.Kind == TIndexKind::Folder)
        PrintEntries(job.Index(), job.Index().Children(entry->Id, *point), json);
    else
        PrintEntries(job.Index(), {*entry}, json);
    return ExitOk;
}

int ListEntryVersions(TJobsCatalogue& catalogue, const TCliArguments& arguments) {
    TJobIndex job(catalogue, arguments.positional.first());
    if (!job.Opened())
        return job.Status();
    const std::optional<TEntryId> id = job.Entry(arguments.positional[1]);
    if (!id)
        return job.Status();
    const TPointIndex& index = job.Index();
    // Seven columns: point, change, kind, mode, size, time, point name. A deletion has nothing to
    // describe, so four dashes fill the middle ones and the columns stay aligned for scripts.
    for (const THistoryItem& item : index.Versions(*id)) {
        const TEntryVersion& version = item.Version;
        Out() << (version.Point + 1) << '\t' << ChangeText(item.Change) << '\t';
        if (version.Exists())
            Out() << KindLetter(version.Kind) << '\t' << ModeText(version.Mode) << '\t' << version.Size
                  << '\t' << TimeText(version.LastWrite);
        else
            Out() << "-\t-\t-\t-";
        Out() << '\t' << ShownPointName(index, version.Point) << '\n';
    }
    Out().flush();
    return ExitOk;
}

int FindPointEntries(TJobsCatalogue& catalogue, const TCliArguments& arguments) {
    if (arguments.Has(QStringLiteral("--all-points")) &&
        (arguments.Has(QStringLiteral("--point")) || arguments.Has(QStringLiteral("--latest"))))
        return Usage(QStringLiteral("--all-points excludes --point and --latest."));
    TJobIndex job(catalogue, arguments.positional.first());
    if (!job.Opened())
        return job.Status();
    // Left empty for --all-points, which makes Match look through every point; the output loop
    // below tests the same variable.
    std::optional<int> point;
    if (!arguments.Has(QStringLiteral("--all-points"))) {
        point = job.ChosenPoint(arguments);
        if (!point)
            return job.Status();
    }
    const QString pattern = arguments.positional[1];
    // The pattern is turned into bytes as a name, without the list decoding that Entry applies to
    // a path.
    const std::vector<TPointEntry> found = job.Index().Match(NameToBytes(pattern), point);
    // Finding nothing is a failure, as with grep, so a script can test the exit status.
    if (found.empty())
        return Fail(Translate(QStringLiteral("Nothing matches:")) + u' ' + pattern, ExitFailure);
    for (const TPointEntry& entry : found) {
        // With --all-points the number of the point comes first, so a line has six columns instead
        // of five.
        if (!point) // the point of the version shown
            Out() << (entry.Version.Point + 1) << '\t';
        Out() << EntryLine(job.Index(), entry) << '\n';
    }
    Out().flush();
    return ExitOk;
}

int PrintStoredFile(TJobsCatalogue& catalogue, const TCliArguments& arguments) {
    if (PointAndLatestClash(arguments))
        return Usage(QStringLiteral("--point and --latest exclude each other."));
    TJobIndex job(catalogue, arguments.positional.first());
    if (!job.Opened())
        return job.Status();
    const std::optional<int> point = job.ChosenPoint(arguments);
    if (!point)
        return job.Status();
    const QString path = arguments.positional[1];
    const std::optional<TPointEntry> entry = VersionAt(job, *point, path);
    if (!entry)
        return job.Status();
    // Only a folder is turned away here, since it has no content to print.
    if (entry->Version.Kind == TIndexKind::Folder)
        return Fail(Translate(QStringLiteral("This is a folder, not a file:")) + u' ' + path, ExitFailure);
    const QString stored = job.Index().StoredPath(job.JobFolder(), entry->Id, entry->Version);
    try {
        // Through the storage, so a share serves it as a local folder does.
        TStorageAccess storage(job.Job());
        // The file is opened where its version is kept, which StoredPath worked out; that need not
        // be the folder of the chosen point.
        const std::unique_ptr<IStorageFile> file = storage.For(stored).OpenForReading(stored);
        // Content passes through in blocks of up to 65536 bytes, so memory use does not grow with
        // the file. With full reads, 150000 bytes arrive as 65536, 65536 and 18928. The loop ends
        // at a read of 0 or at the first failed write.
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        bool written = true;
        for (int64_t got = file->Read(buffer.data(), buffer.size()); got > 0 && written;
             got = file->Read(buffer.data(), buffer.size()))
            written = WriteToStandardOutput(buffer.left(got));
        FinishReading(*file);
        // Small writes may sit in the buffer of stdout, so some output errors show only at this
        // flush. No message is printed, just the status.
        if (std::fflush(stdout) != 0 || !written)
            return ExitFailure; // the reader of the output went away
    } catch (const TStorageError& error) {
        // Part of the file may already have been written when a read fails, so only the exit
        // status tells whether the output is complete.
        return Fail(error.Text + u' ' + stored, ExitFailure);
    }
    return ExitOk;
}

} // namespace morvane
