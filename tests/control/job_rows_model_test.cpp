/*
 * Tests how a job's state becomes the texts, tone and progress of its table row, and how the model
 * reports changes to a view. The text tests set fields on a job, take a snapshot of it and compare
 * what RowTexts makes of that. The model tests pass job pointers to Refresh and then read cells,
 * signals or the selection. Texts and date formats depend on the shared object behind Catalogue(),
 * which two of the tests change before they read any text.
 */
#include "control/job_rows_model.h"

#include "fixtures/temp_home.h"
#include "i18n/translation.h"

#include <QItemSelectionModel>
#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

class JobRowsTest : public testing::TempHomeTest {};

// The first and last row of every dataChanged, and the number of resets.
struct ModelSpy {
    // The lambdas hold this object's address and the connections name no receiver, so the spy must
    // stay where it is and the model must send neither signal once the spy is gone. Columns are
    // not recorded, so a test can tell which rows changed but not which cells.
    explicit ModelSpy(QAbstractItemModel& model) {
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             changed.push_back({from.row(), to.row()});
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++resets; });
    }
    std::vector<std::pair<int, int>> changed;
    int resets = 0;
};

// The odd seconds make a text that drops them fail the comparison.
const QDateTime Afternoon(QDate(2025, 3, 3), QTime(14, 5, 9));
// A time of exactly 00:00 selects the form that shows the date alone.
const QDateTime Midnight(QDate(2025, 3, 4), QTime(0, 0));

// Builds the expected text with the interface's own locale, so the table below holds in whatever
// language is set. Afternoon gives date and time, Midnight the short date alone.
QString DateText(const QDateTime& moment) {
    return moment.time() == QTime(0, 0) ? InterfaceLocale().toString(moment.date(), QLocale::ShortFormat)
                                        : DateTimeText(moment, InterfaceLocale());
}

struct RowCase {
    const char* name;
    TJobStatus status;
    TFileOperationType operation;
    QString path;
    int progress;
    // Zero means that no time was recorded. With both times at zero the row reads "Never started";
    // one of them is enough to count as a run.
    TDateTime start;
    TDateTime end;
    bool cancelled;
    int errors;
    int warnings;
    QString operationText;
    QString statusText;
    QString resultText;
    TResultTone tone;
    // The expected progress percentage, or -1 where the row shows no progress.
    int bar;
};

// For an idle job the last result is chosen by rank: cancelled, then errors, then warnings, then a
// clean finish. The second case has 3 errors and 2 warnings and still reads "Cancelled on", in
// red. The third has 1 error and 5 warnings and reads "Finished with errors on", in amber.
TEST_F(JobRowsTest, RowTextsAndTonesFollowTheJobsState) {
    const TDateTime afternoon = ToDateTimeValue(Afternoon);
    const TDateTime midnight = ToDateTimeValue(Midnight);
    const QString backupTo = u"Backup to /media/usb/backups"_s;
    // For running and paused jobs the result shows the percentage from 1 to 99, while 0 and 100
    // read "In progress..." although ProgressPercent keeps the number. The item name is what
    // follows the last separator, so "/store/Docs/Sub/" leaves "Creating " with nothing after it.
    // Waiting and cancelling jobs fall back to the destination text, an empty result and -1, even
    // with a copy at 30% in the cancelling case.
    const RowCase cases[] = {
        {"never ran",
         jsNone,
         atNone,
         {},
         0,
         0,
         0,
         false,
         0,
         0,
         backupTo,
         u"Ready"_s,
         u"Never started"_s,
         TResultTone::Normal,
         -1},
        {"cancelled wins over errors",
         jsNone,
         atNone,
         {},
         0,
         afternoon,
         afternoon,
         true,
         3,
         2,
         backupTo,
         u"Ready"_s,
         u"Cancelled on "_s + DateText(Afternoon),
         TResultTone::Red,
         -1},
        {"errors",
         jsNone,
         atNone,
         {},
         0,
         afternoon,
         afternoon,
         false,
         1,
         5,
         backupTo,
         u"Ready"_s,
         u"Finished with errors on "_s + DateText(Afternoon),
         TResultTone::Amber,
         -1},
        {"warnings",
         jsNone,
         atNone,
         {},
         0,
         afternoon,
         afternoon,
         false,
         0,
         1,
         backupTo,
         u"Ready"_s,
         u"Finished with warnings on "_s + DateText(Afternoon),
         TResultTone::Amber,
         -1},
        {"finished at midnight shows no time",
         jsNone,
         atNone,
         {},
         0,
         afternoon,
         midnight,
         false,
         0,
         0,
         backupTo,
         u"Ready"_s,
         u"Finished on "_s + DateText(Midnight),
         TResultTone::Green,
         -1},
        {"only an end time counts as started",
         jsNone,
         atNone,
         {},
         0,
         0,
         afternoon,
         false,
         0,
         0,
         backupTo,
         u"Ready"_s,
         u"Finished on "_s + DateText(Afternoon),
         TResultTone::Green,
         -1},
        {"copying at 42%", jsRunning, atCopyFromLocalToRemoteFile, u"/home/ann/Data/Reports/q1.xlsx"_s, 42, 1,
         0, false, 0, 0, u"Copying q1.xlsx"_s, u"Running"_s, u"42%"_s, TResultTone::Normal, 42},
        {"0% reads in progress", jsRunning, atCopyFromRemoteToLocalFile, u"/a/b.txt"_s, 0, 1, 0, false, 0, 0,
         u"Copying b.txt"_s, u"Running"_s, u"In progress..."_s, TResultTone::Normal, 0},
        {"100% reads in progress", jsPaused, atCopyFromLocalToRemoteFileThroughTempFolder, u"/a/b.txt"_s, 100,
         1, 0, false, 0, 0, u"Copying b.txt"_s, u"Paused"_s, u"In progress..."_s, TResultTone::Normal, 100},
        {"1% and 99% are shown", jsRunning, atRemoveRemoteFile, u"/x/old.bin"_s, 99, 1, 0, false, 0, 0,
         u"Removing old.bin"_s, u"Running"_s, u"99%"_s, TResultTone::Normal, 99},
        {"folder path ending with a separator", jsRunning, atCreateRemoteFolder, u"/store/Docs/Sub/"_s, 1, 1,
         0, false, 0, 0, u"Creating "_s, u"Running"_s, u"1%"_s, TResultTone::Normal, 1},
        {"renaming", jsRunning, atRenameRemoteFolder, u"/store/Docs/2024"_s, 50, 1, 0, false, 0, 0,
         u"Renaming 2024"_s, u"Running"_s, u"50%"_s, TResultTone::Normal, 50},
        {"running without an operation",
         jsRunning,
         atNone,
         {},
         0,
         1,
         0,
         false,
         0,
         0,
         u""_s,
         u"Running"_s,
         u"In progress..."_s,
         TResultTone::Normal,
         0},
        {"waiting shows no result",
         jsWaiting,
         atNone,
         {},
         0,
         afternoon,
         afternoon,
         true,
         0,
         0,
         backupTo,
         u"Waiting"_s,
         {},
         TResultTone::Normal,
         -1},
        {"cancelling shows no result",
         jsCancelling,
         atCopyFromLocalToRemoteFile,
         u"/a/b"_s,
         30,
         1,
         0,
         false,
         0,
         0,
         backupTo,
         u"Cancelling"_s,
         {},
         TResultTone::Normal,
         -1},
    };
    for (const RowCase& c : cases) {
        // A new job for each case keeps one case's state out of the next.
        TJob_FilesAndFolders job(u"Docs"_s);
        job.Settings.DestinationPath = u"/media/usb/backups"_s;
        job.Run.Status = c.status;
        job.Run.FileOperationType = c.operation;
        job.Run.CurrentPath.Set(c.path);
        job.Run.FileOperationProgress = c.progress;
        job.Run.LastResult.StartTime = c.start;
        job.Run.LastResult.EndTime = c.end;
        job.Run.LastResult.Cancelled = c.cancelled;
        job.Run.LastResult.ErrorsCount = c.errors;
        job.Run.LastResult.WarningsCount = c.warnings;
        // RowTexts works on the snapshot and not on the job, so everything a text depends on must
        // be copied by TakeRowSnapshot.
        const TJobRowTexts texts = RowTexts(TakeRowSnapshot(job));
        EXPECT_EQ(texts.Title, u"Docs"_s) << c.name;
        EXPECT_EQ(texts.Operation, c.operationText) << c.name;
        EXPECT_EQ(texts.Status, c.statusText) << c.name;
        EXPECT_EQ(texts.LastResult, c.resultText) << c.name;
        EXPECT_EQ(texts.Tone, c.tone) << c.name;
        EXPECT_EQ(texts.ProgressPercent, c.bar) << c.name;
    }
}

TEST_F(JobRowsTest, DestinationsLoseOneBackslashOfEachPair) {
    // In the escaped literals the first destination starts with two backslashes and is shown with
    // one, while the single ones further on stay. Four in a row become two. Forward slashes are
    // left as they are.
    const std::pair<QString, QString> cases[] = {
        {u"\\\\server\\share\\backup"_s, u"Backup to \\server\\share\\backup"_s},
        {u"//server/share/backup"_s, u"Backup to //server/share/backup"_s},
        {u"\\\\\\\\odd"_s, u"Backup to \\\\odd"_s},
        {u"/media/usb"_s, u"Backup to /media/usb"_s},
    };
    for (const auto& [destination, shown] : cases) {
        TJob_FilesAndFolders job(u"Docs"_s);
        job.Settings.DestinationPath = destination;
        EXPECT_EQ(RowTexts(TakeRowSnapshot(job)).Operation, shown);
    }
}

// Making the row also changes the job here: its current path is empty afterwards. A caller that
// still needs the path has to read it before taking the snapshot.
TEST_F(JobRowsTest, WaitingForTheStorageShowsTheAdviceAndClearsThePath) {
    TJob_FilesAndFolders job(u"Docs"_s);
    job.Run.Status = jsPaused;
    job.Run.FileOperationType = atNone_WaitingForReconnection;
    job.Run.CurrentPath.Set(u"/store/Docs/file.txt");
    const TJobRowTexts texts = RowTexts(TakeRowSnapshot(job));
    EXPECT_EQ(texts.Operation, u"Make sure the storage device is connected. Then resume the job."_s);
    EXPECT_TRUE(job.Run.CurrentPath.Text().isEmpty());
}

TEST_F(JobRowsTest, TextsAreTranslatedThroughTheCatalogue) {
    // A row holds a language's name, its code and then its texts; the English row supplies the
    // keys. Index 1 selects the German row, so "Backup to %s" is found as "Sichern nach %s" and
    // becomes "Sichern nach /m" once the destination is put in.
    Catalogue().Table = {
        {u"English"_s, u"en"_s, u"Ready"_s, u"Backup to %s"_s, u"Never started"_s, u"Title"_s},
        {u"Deutsch"_s, u"de"_s, u"Bereit"_s, u"Sichern nach %s"_s, u""_s, u"Titel"_s}};
    Catalogue().CurrentLanguageIndex = 1;
    TJob_FilesAndFolders job(u"Docs"_s);
    job.Settings.DestinationPath = u"/m"_s;
    const TJobRowTexts texts = RowTexts(TakeRowSnapshot(job));
    EXPECT_EQ(texts.Status, u"Bereit"_s);
    EXPECT_EQ(texts.Operation, u"Sichern nach /m"_s);
    EXPECT_EQ(texts.LastResult, u"Never started"_s); // an empty cell stays English
    // Header texts go through the same table and need no rows, so an empty model is enough.
    TJobRowsModel model;
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), u"Titel"_s);
}

// Result dates follow the interface language, whatever the system's locale (the tests run in C).
TEST_F(JobRowsTest, ResultDatesFollowTheInterfaceLanguage) {
    const struct {
        const char* code;
        QString afternoon;
        QString midnight;
    } cases[] = {
        {"de", u"03.03.25 14:05:09"_s, u"04.03.25"_s},
        {"fr", u"03/03/2025 14:05:09"_s, u"04/03/2025"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Catalogue().CurrentLanguageCode = QString::fromLatin1(c.code);
        // Languages are compared without their region: a system set to Austrian German skips the
        // "de" case, because its dates may differ from the ones written here.
        if (QLocale::system().language() == QLocale(Catalogue().CurrentLanguageCode).language())
            continue; // the system's own regional formats apply
        EXPECT_EQ(ResultDateText(ToDateTimeValue(Afternoon)), c.afternoon);
        EXPECT_EQ(ResultDateText(ToDateTimeValue(Midnight)), c.midnight);
    }
}

// Refresh compares the jobs it is given with the rows it already holds. The same jobs in the same
// state send no signal, one changed job sends one dataChanged for its row, and a different set of
// jobs resets the model.
TEST_F(JobRowsTest, RefreshReportsOnlyTheRowsThatChanged) {
    TJob_FilesAndFolders a(u"A"_s), b(u"B"_s), c(u"C"_s);
    TJobRowsModel model;
    model.Refresh({&a, &b, &c});
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), u"B"_s);
    EXPECT_EQ(model.data(model.index(1, 2), Qt::AccessibleTextRole).toString(), u"Ready"_s);

    // Attached after the first filling, so what that sends is not counted.
    ModelSpy spy(model);
    model.Refresh({&a, &b, &c});
    EXPECT_TRUE(spy.changed.empty());

    // The model does not watch the jobs. This change reaches the rows with the next Refresh.
    b.Run.Status = jsRunning;
    b.Run.FileOperationProgress = 42;
    model.Refresh({&a, &b, &c});
    ASSERT_EQ(spy.changed.size(), 1u);
    // B is the middle job, so the range starts and ends at row 1; a signal covering the whole
    // table would give 0 and 2.
    EXPECT_EQ(spy.changed[0], std::make_pair(1, 1));
    EXPECT_EQ(model.data(model.index(1, TJobRowsModel::ColumnLastResult)).toString(), u"42%"_s);
    EXPECT_EQ(model.data(model.index(1, 0), TJobRowsModel::ProgressRole).toInt(), 42);
    EXPECT_EQ(model.data(model.index(1, 0), TJobRowsModel::JobStatusRole).toInt(), int(jsRunning));

    // A job that is added or removed rebuilds the rows.
    model.Refresh({&a, &c});
    EXPECT_EQ(spy.resets, 1);
    EXPECT_EQ(model.rowCount(), 2);
    // After B has left, the job pointers must have moved up along with the texts.
    EXPECT_EQ(model.JobAt(1), &c);
}

TEST_F(JobRowsTest, AResultToneBelongsToTheLastResultCellOnly) {
    TJob_FilesAndFolders job(u"A"_s);
    // The times merely have to differ from zero, so that the job counts as having run and the
    // cancellation gives the red tone.
    job.Run.LastResult.StartTime = 1;
    job.Run.LastResult.EndTime = 2;
    job.Run.LastResult.Cancelled = true;
    TJobRowsModel model;
    model.Refresh({&job});
    EXPECT_EQ(
        model.data(model.index(0, TJobRowsModel::ColumnLastResult), TJobRowsModel::ResultToneRole).toInt(),
        int(TResultTone::Red));
    EXPECT_EQ(model.data(model.index(0, TJobRowsModel::ColumnTitle), TJobRowsModel::ResultToneRole).toInt(),
              int(TResultTone::Normal));
}

// The same jobs in another order must move the rows instead of resetting the model, because a
// reset would clear the selection. C is selected at row 2; after the order becomes A, C, B, both
// the selection and the current index must point to row 1.
TEST_F(JobRowsTest, ASelectedJobStaysSelectedWhenTheOrderChanges) {
    TJob_FilesAndFolders a(u"A"_s), b(u"B"_s), c(u"C"_s);
    TJobRowsModel model;
    model.Refresh({&a, &b, &c});
    QItemSelectionModel selection(&model);
    // The Rows flag matters: selectedRows() reports a row only when all its columns are selected.
    selection.setCurrentIndex(model.index(2, 0),
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ModelSpy spy(model);

    model.Refresh({&a, &c, &b});
    EXPECT_EQ(spy.resets, 0);
    ASSERT_EQ(selection.selectedRows().size(), 1);
    EXPECT_EQ(selection.selectedRows().first().row(), 1);
    EXPECT_EQ(selection.currentIndex().row(), 1);
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), u"C"_s);
    // The lookup from job to row must follow the new order too.
    EXPECT_EQ(model.RowOf(&b), 2);
}

} // namespace
} // namespace morvane
