/*
 * Pins down the stored layout of job files and how the local and storage readers and writers
 * behave. Most tests save a job in the temporary home, then compare the unscrambled bytes with an
 * image built field by field, or load the file into a second job and compare the two. Others store
 * hand-made or damaged images and check how the failure is reported. Local loads return a bool and
 * write to the events log, while storage loads throw TFileImageError. Taking the event texts also
 * empties them, so a check sees only what came since the last one.
 */
#include "fixtures/image_builder.h"
#include "fixtures/sample_jobs.h"
#include "fixtures/temp_home.h"
#include "formats/encryptor.h"
#include "formats/file_image.h"
#include "jobs/job.h"
#include "jobs/job_file.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::ImageBuilder;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

class JobFileTest : public testing::TempHomeTest {
protected:
    QString File(const QString& name) const { return JoinPathForTest(name); }
    QString JoinPathForTest(const QString& name) const { return AppDir() + u'/' + name; }
    // Takes the scrambling off, so that tests can compare or edit the fields as they were written.
    QByteArray PlainImageOf(const QString& path) const { return UnscrambleFileImage(ReadFileBytes(path)); }
};

// Result, log list and history of a job that never ran.
ImageBuilder& EmptyRecords(ImageBuilder& b) {
    // Start and end time, a flag and two counts make up the result; the last two zeros are the
    // empty log list and the empty history.
    return b.F64(0).F64(0).B8(0).I32(0).I32(0).I32(0).I32(0);
}

ImageBuilder& DefaultSchedule(ImageBuilder& b) {
    // Type 0 is a disabled schedule. The 38 zero bytes are one flag for each of the 7 weekdays and
    // 31 days of the month.
    return b.I32(0).Zeros(7 + 31).I32(0).F64(0).B8(0).B8(0);
}

TEST_F(JobFileTest, NewFilesJobIsStoredFieldByField) {
    TJob_FilesAndFolders job(u"J"_s);
    ASSERT_TRUE(job.SaveLocalJobFile(File(u"J.qkd"_s)));
    ImageBuilder expected;
    // Format version 5, then kind 1 for a files job. A drive image job has kind 2 in the same
    // place.
    expected.I32(5).I32(1);
    EmptyRecords(expected);
    expected.I32(0).B8(0).I32(0);          // sources, filter, extensions
    expected.I32(0).I32(0).I32(0);         // path, user name and password: empty strings are one zero each
    expected.I32(0).I32(2).I32(5).I32(10); // destination type, btInc, every 5 copies, keep 10
    expected.B8(0);
    DefaultSchedule(expected);
    // Compared as hex text so that a mismatch can be read in the test output.
    EXPECT_EQ(PlainImageOf(File(u"J.qkd"_s)).toHex(), expected.bytes.toHex());
}

TEST_F(JobFileTest, NewDriveImageJobStoresTheDestinationTypeBeforeThePath) {
    TJob_DriveImage job(u"D"_s);
    ASSERT_TRUE(job.SaveLocalJobFile(File(u"D.qkd"_s)));
    ImageBuilder expected;
    expected.I32(5).I32(2);
    EmptyRecords(expected);
    // The number of versions to keep is text in this kind of job, while a files job stores its
    // copy counts as integers.
    expected.I32(0).B8(0).Str(u"3"_s); // drives, autoclean, versions to keep
    expected.I32(0);                   // destination type
    expected.I32(0).I32(0).I32(0);     // path, user name, password
    DefaultSchedule(expected);
    EXPECT_EQ(PlainImageOf(File(u"D.qkd"_s)).toHex(), expected.bytes.toHex());
}

TEST_F(JobFileTest, LocalFilesRoundTripAndResaveIdentically) {
    const auto original = testing::SampleFilesJob(u"Docs"_s);
    ASSERT_TRUE(original->SaveLocalJobFile(File(u"a.qkd"_s)));
    TJob_FilesAndFolders loaded(u"Docs"_s);
    ASSERT_TRUE(loaded.LoadLocalJobFile(File(u"a.qkd"_s)));
    testing::ExpectSameStoredFields(*original, loaded);
    ASSERT_TRUE(loaded.SaveLocalJobFile(File(u"b.qkd"_s)));
    // Comparing the bytes of both files needs no list of fields: whatever the reader dropped or
    // altered would make the second file differ.
    EXPECT_EQ(ReadFileBytes(File(u"a.qkd"_s)), ReadFileBytes(File(u"b.qkd"_s)));
    EXPECT_EQ(GetJobFileKind(File(u"a.qkd"_s)), 1);
    // A successful load must leave no trace in the events log.
    EXPECT_TRUE(TakeEventTexts().isEmpty());
}

TEST_F(JobFileTest, LocalDriveImageRoundTripsAndResavesIdentically) {
    const auto original = testing::SampleDriveJob(u"System"_s);
    ASSERT_TRUE(original->SaveLocalJobFile(File(u"a.qkd"_s)));
    TJob_DriveImage loaded(u"System"_s);
    // The loader has to replace this list. If it appended instead, the stale entry would still be
    // there in the comparison below.
    loaded.Specific.SourceDrivesList = {u"stale entry"_s};
    ASSERT_TRUE(loaded.LoadLocalJobFile(File(u"a.qkd"_s)));
    testing::ExpectSameStoredFields(*original, loaded);
    ASSERT_TRUE(loaded.SaveLocalJobFile(File(u"b.qkd"_s)));
    EXPECT_EQ(ReadFileBytes(File(u"a.qkd"_s)), ReadFileBytes(File(u"b.qkd"_s)));
    EXPECT_EQ(GetJobFileKind(File(u"a.qkd"_s)), 2);
}

// Every settings field a writer stores comes back from its reader: the settings values compare equal
// as a whole, so a field one side forgets shows here.
TEST_F(JobFileTest, SettingsValuesComeBackEqualFromEveryVariant) {
    const auto files = testing::SampleFilesJob(u"Docs"_s);
    const auto drive = testing::SampleDriveJob(u"System"_s);
    ASSERT_TRUE(files->SaveLocalJobFile(File(u"Docs.qkd"_s)));
    ASSERT_TRUE(files->SaveRemoteJobFile(File(u"Docs.bmj"_s), testing::SampleChainState()));
    ASSERT_TRUE(drive->SaveLocalJobFile(File(u"System.qkd"_s)));
    ASSERT_TRUE(drive->SaveRemoteJobFile(File(u"System.bmj"_s)));

    // All four targets start as new jobs with default values, so sample values found in them later
    // can only have come from the files.
    TJob_FilesAndFolders localFiles(u"Docs"_s);
    TJob_FilesAndFolders remoteFiles(u"Docs"_s);
    TJob_DriveImage localDrive(u"System"_s);
    TJob_DriveImage remoteDrive(u"System"_s);
    ASSERT_TRUE(localFiles.LoadLocalJobFile(File(u"Docs.qkd"_s)));
    TBackupChainState chain;
    remoteFiles.LoadRemoteJobFile(File(u"Docs.bmj"_s), true, chain);
    ASSERT_TRUE(localDrive.LoadLocalJobFile(File(u"System.qkd"_s)));
    remoteDrive.LoadRemoteJobFile(File(u"System.bmj"_s), true);

    // A storage copy is read with its schedule switched off; the rest is as saved.
    TJobSettings unscheduledFiles = files->Settings;
    // The expected values get the same change that the storage reader makes; otherwise the two
    // storage rows below could not match.
    unscheduledFiles.Scheduling.SchedulingType = stDisabled;
    TJobSettings unscheduledDrive = drive->Settings;
    unscheduledDrive.Scheduling.SchedulingType = stDisabled;
    // The rows hold references, so the jobs and the two adjusted copies must stay alive until the
    // loop has finished.
    const struct {
        const char* variant;
        const TJobSettings& expected;
        const TJobSettings& read;
    } common[] = {
        {"local files", files->Settings, localFiles.Settings},
        {"storage files", unscheduledFiles, remoteFiles.Settings},
        {"local drive", drive->Settings, localDrive.Settings},
        {"storage drive", unscheduledDrive, remoteDrive.Settings},
    };
    for (const auto& item : common)
        EXPECT_TRUE(item.read == item.expected) << item.variant;
    // The schedule belongs to Settings, so Specific needs no adjusting and must match in the
    // storage copies as well.
    EXPECT_TRUE(localFiles.Specific == files->Specific);
    EXPECT_TRUE(remoteFiles.Specific == files->Specific);
    EXPECT_TRUE(localDrive.Specific == drive->Specific);
    EXPECT_TRUE(remoteDrive.Specific == drive->Specific);

    // The comparison sees a change in any part of the value.
    TJobSettings changed = files->Settings;
    // Both changes are made inside a nested member. Without these checks, an equality that ignored
    // such members would let everything above pass.
    changed.Scheduling.TimeTable.append(u"23:59:00"_s);
    EXPECT_FALSE(changed == files->Settings);
    TFilesAndFoldersSettings changedSources = files->Specific;
    changedSources.Backup.NumberFullCopiesToKeep += 1;
    EXPECT_FALSE(changedSources == files->Specific);
}

TEST_F(JobFileTest, BackupTypeDecidesWhetherEachRunGetsASubfolder) {
    for (const TBackupType type : {btSync, btFull, btInc}) {
        TJob_FilesAndFolders job(u"J"_s);
        job.Specific.Backup.BackupType = type;
        ASSERT_TRUE(job.SaveLocalJobFile(File(u"J.qkd"_s)));
        TJob_FilesAndFolders loaded(u"J"_s);
        // Preset to the opposite of the expected value, so the test passes only if the loader sets
        // the flag. The saved job holds the default, true, in all three rounds, yet btSync loads
        // as false: the flag follows from the backup type.
        loaded.Settings.NewSubfolderForEachBackup = type == btSync;
        ASSERT_TRUE(loaded.LoadLocalJobFile(File(u"J.qkd"_s)));
        EXPECT_EQ(loaded.Settings.NewSubfolderForEachBackup, type != btSync) << int(type);
    }
}

TEST_F(JobFileTest, StorageCopyOfFilesJobCarriesChainAndSettings) {
    const auto original = testing::SampleFilesJob(u"Docs"_s);
    const TBackupChainState chain = testing::SampleChainState();
    ASSERT_TRUE(original->SaveRemoteJobFile(File(u"Docs.bmj"_s), chain));

    // Without settings: the chain is appended to what the caller holds, the job is left alone.
    TJob_FilesAndFolders untouched(u"Docs"_s);
    TBackupChainState read;
    // A caller that wants only the stored chain has to pass an empty state, since this entry stays
    // in front of the loaded ones.
    read.MainBackupList = {u"already there"_s};
    ASSERT_NO_THROW(untouched.LoadRemoteJobFile(File(u"Docs.bmj"_s), false, read));
    EXPECT_EQ(read.MainBackupList, QStringList{u"already there"_s} + chain.MainBackupList);
    EXPECT_EQ(read.PreviousLocalFilesList, chain.PreviousLocalFilesList);
    EXPECT_EQ(read.PreviousLocalFilesTimeList, chain.PreviousLocalFilesTimeList);
    EXPECT_EQ(read.PreviousLocalDirsList, chain.PreviousLocalDirsList);
    EXPECT_EQ(read.SizeOfLastFullBackup, chain.SizeOfLastFullBackup);
    EXPECT_EQ(read.SizeOfAllIncrementsOrLastDifferentialCopy,
              chain.SizeOfAllIncrementsOrLastDifferentialCopy);
    // The file does hold sources; the false argument is what keeps them out of the job.
    EXPECT_TRUE(untouched.Specific.Sources.List.isEmpty());

    // With settings: everything but the schedule type, which an imported job never keeps.
    TJob_FilesAndFolders imported(u"Docs"_s);
    // The chain is read in this mode too, but only the job matters here.
    TBackupChainState scratch;
    ASSERT_NO_THROW(imported.LoadRemoteJobFile(File(u"Docs.bmj"_s), true, scratch));
    EXPECT_EQ(imported.Settings.Scheduling.SchedulingType, stDisabled);
    // Puts the original type back so that the comparison below can cover all the other settings.
    // This has to follow the check for stDisabled, which it would otherwise spoil.
    imported.Settings.Scheduling.SchedulingType = original->Settings.Scheduling.SchedulingType;
    testing::ExpectSameSettings(*original, imported);
    EXPECT_EQ(imported.Run.LastResult.StartTime, 0.0); // storage copies carry no result or records
    EXPECT_TRUE(imported.LogList.isEmpty());
    EXPECT_TRUE(imported.BackupHistory.isEmpty());
}

TEST_F(JobFileTest, StorageCopyOfDriveImageJobCarriesSettingsOnly) {
    const auto original = testing::SampleDriveJob(u"System"_s);
    ASSERT_TRUE(original->SaveRemoteJobFile(File(u"System.bmj"_s)));
    TJob_DriveImage imported(u"System"_s);
    ASSERT_NO_THROW(imported.LoadRemoteJobFile(File(u"System.bmj"_s), true));
    EXPECT_EQ(imported.Settings.Scheduling.SchedulingType, stDisabled);
    // Only the schedule type is dropped. The days and times survive the import, although the
    // schedule is off.
    EXPECT_EQ(imported.Settings.Scheduling.DaysOfWeek, original->Settings.Scheduling.DaysOfWeek);
    EXPECT_EQ(imported.Settings.Scheduling.TimeTable, original->Settings.Scheduling.TimeTable);
    EXPECT_EQ(imported.Specific.SourceDrivesList, original->Specific.SourceDrivesList);
    // A new job starts with "3", so "12" must have been read from the file.
    EXPECT_EQ(imported.Specific.NumberOfBackupVersionsToKeep, u"12");
    EXPECT_EQ(imported.Settings.DestinationPath, original->Settings.DestinationPath);
    EXPECT_EQ(imported.Settings.NetworkPassword, original->Settings.NetworkPassword);
    // With false the file is still opened and read, but its settings stay out of the job, as with
    // a files job.
    TJob_DriveImage headerOnly(u"System"_s);
    ASSERT_NO_THROW(headerOnly.LoadRemoteJobFile(File(u"System.bmj"_s), false));
    EXPECT_TRUE(headerOnly.Specific.SourceDrivesList.isEmpty());
}

TEST_F(JobFileTest, MissingFiles) {
    TJob_FilesAndFolders job(u"Gone"_s);
    // A missing file is no error worth an event: the local loader just returns false.
    EXPECT_FALSE(job.LoadLocalJobFile(File(u"Gone.qkd"_s)));
    TBackupChainState chain;
    // Unlike a damaged storage copy, a missing one does not throw, so a caller sees no more of it
    // than a chain left as it was.
    EXPECT_NO_THROW(job.LoadRemoteJobFile(File(u"Gone.bmj"_s), true, chain));
    EXPECT_TRUE(chain.MainBackupList.isEmpty());
    // Kind 0 is the answer when no kind can be read.
    EXPECT_EQ(GetJobFileKind(File(u"Gone.qkd"_s)), 0);
    EXPECT_TRUE(TakeEventTexts().isEmpty());
}

TEST_F(JobFileTest, VersionThreeFileHasNoKindAndIsAFilesJob) {
    ImageBuilder b;
    b.I32(3);
    // The result follows the version directly, with no kind in between. The second number is the
    // end time checked below.
    b.F64(45000.5).F64(45000.75).B8(0).I32(1).I32(0).I32(0).I32(0);
    // One source, then filter byte 1, which loads as ftIncludeOnly, then the extensions.
    b.I32(1).Str(u"/home/ann/*"_s).B8(1).Str(u"doc"_s);
    // After the path come an empty user name, an empty password and destination type 0, then
    // backup type 1, which loads as btFull.
    b.Str(u"/media/usb"_s).I32(0).I32(0).I32(0).I32(1).I32(5).I32(10).B8(0);
    DefaultSchedule(b);
    WriteFileBytes(File(u"Old.qkd"_s), b.Scrambled());
    // Nothing in the file says 1; the reader supplies it for this version.
    EXPECT_EQ(GetJobFileKind(File(u"Old.qkd"_s)), 1);
    TJob_FilesAndFolders job(u"Old"_s);
    ASSERT_TRUE(job.LoadLocalJobFile(File(u"Old.qkd"_s)));
    EXPECT_EQ(job.Run.LastResult.EndTime, 45000.75);
    EXPECT_EQ(job.Specific.Sources.List, QStringList{u"/home/ann/*"_s});
    EXPECT_EQ(job.Specific.Sources.FilterType, ftIncludeOnly);
    EXPECT_EQ(job.Settings.DestinationPath, u"/media/usb");
    EXPECT_EQ(job.Specific.Backup.BackupType, btFull);
}

TEST_F(JobFileTest, BytesAfterTheLastFieldAreIgnored) {
    const auto original = testing::SampleFilesJob(u"Docs"_s);
    ASSERT_TRUE(original->SaveLocalJobFile(File(u"Docs.qkd"_s)));
    QByteArray plain = PlainImageOf(File(u"Docs.qkd"_s));
    // Added before scrambling, so the reader sees 20 more plain bytes after a complete job. The
    // length is given explicitly and covers 17 characters of text and the three raw bytes.
    plain.append("trailing garbage \x01\x02\xFF", 20);
    WriteFileBytes(File(u"Docs.qkd"_s), ScrambleFileImage(plain));
    TJob_FilesAndFolders loaded(u"Docs"_s);
    ASSERT_TRUE(loaded.LoadLocalJobFile(File(u"Docs.qkd"_s)));
    testing::ExpectSameStoredFields(*original, loaded);
}

TEST_F(JobFileTest, TruncatedFileKeepsTheFieldsReadSoFar) {
    const auto original = testing::SampleFilesJob(u"Docs"_s);
    ASSERT_TRUE(original->SaveLocalJobFile(File(u"Docs.qkd"_s)));
    QByteArray plain = PlainImageOf(File(u"Docs.qkd"_s));
    plain.chop(20); // cuts into the schedule's days of the month
    WriteFileBytes(File(u"Docs.qkd"_s), ScrambleFileImage(plain));
    TJob_FilesAndFolders loaded(u"Docs"_s);
    EXPECT_FALSE(loaded.LoadLocalJobFile(File(u"Docs.qkd"_s)));
    // Code 1 stands for content that cannot be read as this job; a file that cannot be opened
    // gives code 2.
    EXPECT_EQ(TakeEventTexts(), QStringList{u"Error loading job \"Docs\". Code: 1"_s});
    // The loader fills the job while it reads and does not roll back. After a false return the job
    // is a mix of loaded and earlier values, not the job as it was before.
    EXPECT_EQ(loaded.LogList, original->LogList);
    EXPECT_EQ(loaded.Specific.Sources.List, original->Specific.Sources.List);
    EXPECT_EQ(loaded.Settings.NetworkPassword, original->Settings.NetworkPassword);
    // The type is stored ahead of the day flags, so it was read before the data ran out.
    EXPECT_EQ(loaded.Settings.Scheduling.SchedulingType, stDaysOfMonth);
    EXPECT_TRUE(loaded.Settings.Scheduling.TimeTable.isEmpty()); // not reached
}

TEST_F(JobFileTest, FileThatCannotBeOpenedIsCodeTwo) {
    ASSERT_TRUE(QDir().mkpath(File(u"Locked.qkd"_s))); // exists, but cannot be opened as a file
    TJob_FilesAndFolders job(u"Locked"_s);
    EXPECT_FALSE(job.LoadLocalJobFile(File(u"Locked.qkd"_s)));
    EXPECT_EQ(GetJobFileKind(File(u"Locked.qkd"_s)), 0);
    // Both calls report the failure, each in its own way: the loader names the job, GetJobFileKind
    // the full path. A missing file gives no event from either.
    EXPECT_EQ(TakeEventTexts(),
              (QStringList{u"Error loading job \"Locked\". Code: 2"_s,
                           u"Error loading job \""_s + File(u"Locked.qkd"_s) + u"\". Code: 2"_s}));
}

TEST_F(JobFileTest, FileOfTheOtherKindIsNotLoaded) {
    ASSERT_TRUE(testing::SampleDriveJob(u"X"_s)->SaveLocalJobFile(File(u"X.qkd"_s)));
    TJob_FilesAndFolders job(u"X"_s);
    EXPECT_FALSE(job.LoadLocalJobFile(File(u"X.qkd"_s)));
    // The wrong kind gets the same code as a damaged file, so the event text does not tell the two
    // apart.
    EXPECT_EQ(TakeEventTexts(), QStringList{u"Error loading job \"X\". Code: 1"_s});
    TBackupChainState chain;
    // The storage reader turns down the wrong kind as well, but by throwing.
    EXPECT_THROW(job.LoadRemoteJobFile(File(u"X.qkd"_s), true, chain), TFileImageError);
}

TEST_F(JobFileTest, DamagedStorageCopyRaisesAReadError) {
    ASSERT_TRUE(
        testing::SampleFilesJob(u"D"_s)->SaveRemoteJobFile(File(u"D.bmj"_s), testing::SampleChainState()));
    QByteArray stored = ReadFileBytes(File(u"D.bmj"_s));
    // Cuts the stored bytes themselves, after scrambling, whereas the truncation test above
    // shortens the plain image and scrambles it again.
    stored.chop(30);
    WriteFileBytes(File(u"D.bmj"_s), stored);
    TJob_FilesAndFolders job(u"D"_s);
    TBackupChainState chain;
    EXPECT_THROW(job.LoadRemoteJobFile(File(u"D.bmj"_s), true, chain), TFileImageError);
}

TEST_F(JobFileTest, SaveFailureIsReportedOnlyByTheLocalWriter) {
    const QString missingFolder = AppDir() + u"/no such folder/J.qkd"_s;
    TJob_FilesAndFolders job(u"J"_s);
    EXPECT_FALSE(job.SaveLocalJobFile(missingFolder));
    // The event carries the full path that could not be written.
    EXPECT_EQ(
        TakeEventTexts(),
        QStringList{u"Unable to save the settings. Please check the possibility to write to the file: "_s +
                    missingFolder});
    EXPECT_TRUE(
        TJob_DriveImage(u"D"_s).SaveRemoteJobFile(File(u"D.bmj"_s))); // the remote writer reports nothing
    // False is the only sign of this failure, so whoever saves a storage copy has to check the
    // result and report it.
    EXPECT_FALSE(TJob_DriveImage(u"D"_s).SaveRemoteJobFile(missingFolder));
    EXPECT_TRUE(TakeEventTexts().isEmpty());
}

} // namespace
} // namespace morvane
