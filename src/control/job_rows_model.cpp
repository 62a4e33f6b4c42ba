/*
 * Presents the jobs as a table of title, operation, status and last result. Each refresh copies
 * the jobs into snapshots, compares them with the stored ones and builds texts only for rows that
 * differ, so views are told of real changes only. The painted data comes from those stored
 * snapshots and texts, while the job pointers serve as row identity and are handed out by JobAt.
 * They are not owned here, so a refresh has to follow when job objects are replaced.
 */
#include "control/job_rows_model.h"

#include "i18n/translation.h"
#include "platform/paths.h"

#include <QLocale>

#include <algorithm>

#include <unordered_map>

namespace morvane {

// This is not a pure read: while a job waits for reconnection its current path is cleared, in the
// job itself, before the path is copied.
TJobRowSnapshot TakeRowSnapshot(TJob& job) {
    TJobRowSnapshot row;
    row.Name = job.JobName;
    row.Status = job.Run.Status;
    row.OperationType = job.Run.FileOperationType;
    if (row.OperationType == atNone_WaitingForReconnection)
        job.Run.CurrentPath.Set(QStringView());
    row.OperationPath = job.Run.CurrentPath.Text();
    row.Progress = job.Run.FileOperationProgress;
    row.DestinationPath = job.Settings.DestinationPath;
    row.StartTime = job.Run.LastResult.StartTime;
    row.EndTime = job.Run.LastResult.EndTime;
    row.Cancelled = job.Run.LastResult.Cancelled;
    row.ErrorsCount = job.Run.LastResult.ErrorsCount;
    row.WarningsCount = job.Run.LastResult.WarningsCount;
    return row;
}

QString ResultDateText(TDateTime moment) {
    const QDateTime when = FromDateTimeValue(moment);
    const QLocale locale = InterfaceLocale();
    // A time of exactly midnight is left out and only the date is shown.
    if (when.time() == QTime(0, 0))
        return locale.toString(when.date(), QLocale::ShortFormat);
    return DateTimeText(when, locale);
}

namespace {

QString OperationWord(TFileOperationType type) {
    switch (type) {
    case atCopyFromLocalToRemoteFile:
    case atCopyFromLocalToRemoteFileThroughTempFolder:
    case atCopyFromRemoteToLocalFile:
        return Translate(QStringLiteral("Copying"));
    case atRemoveRemoteFile:
    case atRemoveRemoteEmptyFolder:
    case atRemoveRemoteNotEmptyFolder:
        return Translate(QStringLiteral("Removing"));
    case atCreateRemoteFolder:
        return Translate(QStringLiteral("Creating"));
    case atRenameRemoteFolder:
    case atRenameRemoteFile:
        return Translate(QStringLiteral("Renaming"));
    // No word for these two: OperationText handles the reconnection case before asking, and with
    // atNone it shows the path component alone.
    case atNone_WaitingForReconnection:
    case atNone:
        break;
    }
    return QString();
}

QString StatusWord(TJobStatus status) {
    switch (status) {
    case jsNone:
        return Translate(QStringLiteral("Ready"));
    case jsWaiting:
        return Translate(QStringLiteral("Waiting"));
    case jsRunning:
        return Translate(QStringLiteral("Running"));
    case jsCancelling:
        return Translate(QStringLiteral("Cancelling"));
    case jsPaused:
        return Translate(QStringLiteral("Paused"));
    }
    return QString();
}

QString OperationText(const TJobRowSnapshot& row) {
    if (row.Status == jsRunning || row.Status == jsPaused) {
        if (row.OperationType == atNone_WaitingForReconnection)
            return Translate(
                QStringLiteral("Make sure the storage device is connected. Then resume the job."));
        // A folder path ending with a separator has an empty last component.
        const QString last = row.OperationPath.mid(row.OperationPath.lastIndexOf(PathSeparator) + 1);
        const QString word = OperationWord(row.OperationType);
        return word.isEmpty() ? last : word + u' ' + last;
    }
    // A job that is neither running nor paused shows its destination. The replacement runs over
    // the finished text, path included, and turns two backslashes in a row into one.
    return FormatText(Translate(QStringLiteral("Backup to %s")), {row.DestinationPath})
        .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
}

void SetLastResult(const TJobRowSnapshot& row, TJobRowTexts& texts) {
    switch (row.Status) {
    case jsRunning:
    case jsPaused:
        // A progress of 47 shows "47%", while 0, 100 and values outside the range show the general
        // text. The percentage for the bar is clamped separately, so 120 becomes 100.
        texts.LastResult = row.Progress >= 1 && row.Progress <= 99
                               ? QString::number(row.Progress) + u'%'
                               : Translate(QStringLiteral("In progress..."));
        texts.ProgressPercent = std::clamp(row.Progress, 0, 100);
        return;
    case jsWaiting:
    // Waiting and cancelling jobs keep the defaults of a fresh TJobRowTexts, so no earlier result
    // appears.
    case jsCancelling:
        return;
    case jsNone:
        break;
    }
    // Both times at zero mean that no run has been recorded.
    if (row.StartTime == 0 && row.EndTime == 0) {
        texts.LastResult = Translate(QStringLiteral("Never started"));
        return;
    }
    QString pattern;
    // The gravest outcome wins: a cancelled run with errors shows as cancelled, and one with 2
    // errors and 5 warnings as finished with errors.
    if (row.Cancelled) {
        pattern = Translate(QStringLiteral("Cancelled on %s"));
        texts.Tone = TResultTone::Red;
    } else if (row.ErrorsCount >= 1) {
        pattern = Translate(QStringLiteral("Finished with errors on %s"));
        texts.Tone = TResultTone::Amber;
    } else if (row.WarningsCount >= 1) {
        pattern = Translate(QStringLiteral("Finished with warnings on %s"));
        texts.Tone = TResultTone::Amber;
    } else {
        pattern = Translate(QStringLiteral("Finished on %s"));
        texts.Tone = TResultTone::Green;
    }
    texts.LastResult = FormatText(pattern, {ResultDateText(row.EndTime)});
}

} // namespace

TJobRowTexts RowTexts(const TJobRowSnapshot& row) {
    TJobRowTexts texts;
    texts.Title = row.Name;
    texts.Operation = OperationText(row);
    texts.Status = StatusWord(row.Status);
    SetLastResult(row, texts);
    return texts;
}

TJobRowsModel::TJobRowsModel(QObject* parent) : QAbstractTableModel(parent) {}

// Three cases, from coarse to fine: other jobs reset the model, the same jobs in another order
// move the rows, and then changed rows are updated one by one. Jobs are compared by address, and
// each should appear once in the list.
void TJobRowsModel::Refresh(const std::vector<TJob*>& jobs) {
    std::vector<TRow> fresh;
    fresh.reserve(jobs.size());
    for (TJob* job : jobs) {
        TRow row;
        row.Job = job;
        row.Snapshot = TakeRowSnapshot(*job);
        fresh.push_back(std::move(row));
    }

    std::unordered_map<const TJob*, int> oldRows;
    for (size_t i = 0; i < rows_.size(); ++i)
        oldRows.emplace(rows_[i].Job, static_cast<int>(i));
    // Equal counts with each new job found among the old rows mean the same set. With old rows A,
    // B, C and new C, A, B, all are found, but C was at 2 and is now at 0, so only the order
    // differs.
    bool sameJobs = fresh.size() == rows_.size();
    bool sameOrder = sameJobs;
    for (size_t i = 0; sameJobs && i < fresh.size(); ++i) {
        const auto found = oldRows.find(fresh[i].Job);
        sameJobs = found != oldRows.end();
        sameOrder = sameOrder && sameJobs && found->second == static_cast<int>(i);
    }

    // A reset makes views drop selection and current index, so it is kept for jobs added, removed
    // or replaced.
    if (!sameJobs) {
        beginResetModel();
        for (TRow& row : fresh)
            row.Texts = RowTexts(row.Snapshot);
        rows_ = std::move(fresh);
        endResetModel();
        return;
    }

    if (!sameOrder) {
        // Moved rows keep their selection and current index: persistent indexes follow the job.
        Q_EMIT layoutAboutToBeChanged();
        // Read after the signal above, because views and proxies may create persistent indexes in
        // answer to it.
        const QModelIndexList persistent = persistentIndexList();
        QModelIndexList moved;
        moved.reserve(persistent.size());
        std::unordered_map<const TJob*, int> newRows;
        for (size_t i = 0; i < fresh.size(); ++i)
            newRows.emplace(fresh[i].Job, static_cast<int>(i));
        // Uses the old rows_ to find each index's job, so it must run before rows_ is replaced. In
        // the example an index on row 0, job A, moves to row 1 and keeps its column.
        for (const QModelIndex& index : persistent)
            moved.append(index.isValid() ? createIndex(newRows.at(rows_[index.row()].Job), index.column())
                                         : QModelIndex());
        // The rows move with their old snapshots and texts, not the fresh ones; otherwise the
        // comparison below would find no difference and changed cells would go unreported.
        std::vector<TRow> reordered;
        reordered.reserve(fresh.size());
        for (const TRow& row : fresh)
            reordered.push_back(rows_[oldRows.at(row.Job)]);
        rows_ = std::move(reordered);
        // Must come before layoutChanged, when views look up their indexes again.
        changePersistentIndexList(persistent, moved);
        Q_EMIT layoutChanged();
    }

    for (size_t i = 0; i < fresh.size(); ++i) {
        // Both lists are in the same order by now, so equal positions hold the same job.
        TRow& row = rows_[i];
        if (row.Snapshot == fresh[i].Snapshot)
            continue;
        row.Snapshot = std::move(fresh[i].Snapshot);
        const TJobRowTexts texts = RowTexts(row.Snapshot);
        // A new snapshot need not change what is shown: going from 1 warning to 2 gives the same
        // text and tone, and no signal is sent.
        if (texts == row.Texts)
            continue;
        row.Texts = texts;
        Q_EMIT dataChanged(index(static_cast<int>(i), 0), index(static_cast<int>(i), ColumnCount - 1));
    }
}

// Rebuilds the texts from the stored snapshots without reading the jobs. Refresh would not do it,
// as it skips rows whose snapshot is unchanged. The signal for the rows is left out for an empty
// table, which has no valid last index.
void TJobRowsModel::Retranslate() {
    for (TRow& row : rows_)
        row.Texts = RowTexts(row.Snapshot);
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, ColumnCount - 1));
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

TJob* TJobRowsModel::JobAt(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[row].Job : nullptr;
}

int TJobRowsModel::RowOf(const TJob* job) const {
    // Only addresses are compared, so a pointer to a job that no longer exists can be looked up
    // without being read.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].Job == job)
            return static_cast<int>(i);
    return -1;
}

int TJobRowsModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children. A valid parent must give 0, or a view would take the table for a
    // tree.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TJobRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString TJobRowsModel::CellText(const TJobRowTexts& texts, int column) {
    switch (column) {
    case ColumnTitle:
        return texts.Title;
    case ColumnOperation:
        return texts.Operation;
    case ColumnStatus:
        return texts.Status;
    case ColumnLastResult:
        return texts.LastResult;
    default:
        return QString();
    }
}

QVariant TJobRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return QVariant();
    const TRow& row = rows_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return CellText(row.Texts, index.column());
    case ResultToneRole:
        // The tone belongs to the last result alone; the other columns report Normal. It goes out
        // as an int, as the job status does, so a reader has to cast it back to the enum.
        return static_cast<int>(index.column() == ColumnLastResult ? row.Texts.Tone : TResultTone::Normal);
    case ProgressRole:
        return row.Texts.ProgressPercent;
    case JobStatusRole:
        return static_cast<int>(row.Snapshot.Status);
    default:
        return QVariant();
    }
}

QVariant TJobRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and other roles get no value of their own. The titles are translated at
    // each request, so Retranslate only has to announce the change.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return QVariant();
    switch (section) {
    case ColumnTitle:
        return Translate(QStringLiteral("Title"));
    case ColumnOperation:
        return Translate(QStringLiteral("Operation"));
    case ColumnStatus:
        return Translate(QStringLiteral("Status"));
    case ColumnLastResult:
        return Translate(QStringLiteral("Last Result"));
    default:
        return QVariant();
    }
}

} // namespace morvane
