// A mirror after an interrupted run: brought up to date in place, copying only what the storage does not
// already hold in the source's version, and never losing a stored file before its new version is stored.

#include "engine/backup_fixture.h"
#include "engine/backup_layout.h"
#include "engine/backup_run.h"
#include "engine/stored_mirror.h"
#include "fixtures/samba_server.h"
#include "jobs/job_file.h"
#include "options/options.h"
#include "platform/program_state.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

const QString CheckedLine =
    u"The previous run was interrupted: the mirror was checked against the storage and is brought up to date."_s;

struct timespec At(int64_t seconds, long nanoseconds = 0) {
    return {seconds, nanoseconds};
}

TEST(StoredCopyIsCurrent, TrustsOnlyACopyTheInterruptedRunMadeOfTheSourceAsItIs) {
    // The interrupted run wrote its flag at 100 s by this computer's clock; the storage received it at
    // 200 s by its own.
    const TStoredFileFacts flag{true, true, 3, At(100, 500), At(200, 500)};
    TDirectoryEntry file;
    file.EntryType = TDirectoryEntry::Type::File;
    file.Size = 10;
    file.LastWrite = At(50, 123456789);
    file.Changed = At(99, 999999999);
    const TStoredFileFacts copy{true, true, 10, At(50, 123456789), At(201)};
    using Stored = std::function<void(TStoredFileFacts&)>;
    using Source = std::function<void(TDirectoryEntry&)>;
    const Stored asStored = [](TStoredFileFacts&) {
    };
    const Source asFound = [](TDirectoryEntry&) {
    };
    const struct {
        const char* name;
        Stored stored;
        Source source;
        bool current;
    } cases[] = {
        {"stored by the interrupted run", asStored, asFound, true},
        {"stored in the same clock step as the flag", [](auto& f) { f.StoredAt = At(200, 500); }, asFound,
         true},
        {"a link's copy", asStored, [](auto& e) { e.EntryType = TDirectoryEntry::Type::Link; }, true},
        {"a share that keeps whole seconds", [](auto& f) { f.LastWrite = At(50); }, asFound, true},
        {"stored before the interrupted run", [](auto& f) { f.StoredAt = At(200, 499); }, asFound, false},
        {"source changed as the flag was written", asStored, [](auto& e) { e.Changed = At(100, 500); },
         false},
        {"source changed after the flag, keeping size and last-write time", asStored,
         [](auto& e) { e.Changed = At(150); }, false},
        {"another size", [](auto& f) { f.Size = 11; }, asFound, false},
        {"another last-write time", [](auto& f) { f.LastWrite = At(50, 123456788); }, asFound, false},
        {"another second", [](auto& f) { f.LastWrite = At(51); }, asFound, false},
        {"a storage that gives the last-write time as the time it received the file",
         [](auto& f) { f.LastWrite = f.StoredAt = At(300); }, [](auto& e) { e.LastWrite = At(300); }, false},
        {"a link on the storage", [](auto& f) { f.Regular = false; }, asFound, false},
        {"nothing known of the copy", [](auto& f) { f = {}; }, asFound, false},
        {"a folder in the source", asStored, [](auto& e) { e.EntryType = TDirectoryEntry::Type::Directory; },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TStoredFileFacts stored = copy;
        c.stored(stored);
        TDirectoryEntry source = file;
        c.source(source);
        EXPECT_EQ(StoredCopyIsCurrent(stored, flag, source), c.current);
    }
    EXPECT_FALSE(StoredCopyIsCurrent(copy, TStoredFileFacts{}, file)) << "nothing known of the flag";
}

class ListStoredMirrorTest : public testing::TempHomeTest {};

TEST_F(ListStoredMirrorTest, ListsTheUsersEntriesFoldersFirstAndNeverFollowsALink) {
    const QString root = HomePath(u"dest/Docs"_s);
    WriteFileBytes(root + u"/_startflag.qkl"_s, "\xEF\xBB\xBF\r\n");
    WriteFileBytes(root + u"/_owner.qkl"_s, "owner");
    WriteFileBytes(root + u"/_rm.qkl"_s, "metadata");
    WriteFileBytes(root + u"/Docs/a.txt"_s, "abc");
    WriteFileBytes(root + u"/Docs/_rm.qkl"_s, "a user's file of that name");
    WriteFileBytes(root + u"/Docs/deep/er/b.txt"_s, "b");
    WriteFileBytes(HomePath(u"elsewhere/secret.txt"_s), "never listed");
    ASSERT_EQ(::symlink(QFile::encodeName(HomePath(u"elsewhere"_s)).constData(),
                        QFile::encodeName(root + u"/Docs/link"_s).constData()),
              0);
    const std::unique_ptr<IStorageFileSystem> fs = MakeLocalFileSystem();
    TStoredMirror mirror;
    QString failure;
    ASSERT_TRUE(ListStoredMirror(*fs, root, mirror, failure)) << failure.toStdString();

    QStringList files = mirror.Files;
    files.sort();
    EXPECT_EQ(files,
              (QStringList{u"Docs/_rm.qkl"_s, u"Docs/a.txt"_s, u"Docs/deep/er/b.txt"_s, u"Docs/link"_s}));
    EXPECT_EQ(mirror.Folders, (QStringList{u"Docs"_s, u"Docs/deep"_s, u"Docs/deep/er"_s}));
    ASSERT_EQ(mirror.Facts.size(), static_cast<std::size_t>(mirror.Files.size()));
    const TStoredFileFacts& a = mirror.Facts[static_cast<std::size_t>(mirror.Files.indexOf(u"Docs/a.txt"_s))];
    EXPECT_TRUE(a.Known && a.Regular);
    EXPECT_EQ(a.Size, 3);
    EXPECT_FALSE(mirror.Facts[static_cast<std::size_t>(mirror.Files.indexOf(u"Docs/link"_s))].Regular);
    EXPECT_TRUE(mirror.StartFlag.Known);

    ASSERT_TRUE(QDir(root + u"/Docs/deep"_s).removeRecursively());
    ASSERT_TRUE(QFile::remove(root + u"/Docs/a.txt"_s));
    ASSERT_TRUE(QDir().mkpath(root + u"/Docs/deep"_s));
    ASSERT_EQ(::chmod(QFile::encodeName(root + u"/Docs/deep"_s).constData(), 0), 0);
    if (::access(QFile::encodeName(root + u"/Docs/deep"_s).constData(), R_OK) == 0)
        return; // whoever may read anything cannot be refused a listing here
    EXPECT_FALSE(ListStoredMirror(*fs, root, mirror, failure));
    EXPECT_TRUE(failure.startsWith(root + u"/Docs/deep ("_s)) << failure.toStdString();
}

enum class Storage { Local, Smb };

// What the storage holds of one stored file: its bytes, permission bits and last-write time.
struct StoredFile {
    QByteArray bytes;
    uint32_t mode = 0;
    int64_t seconds = 0;
    long nanoseconds = 0;
    bool operator==(const StoredFile&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StoredFile& f) {
    return out << f.bytes.size() << " bytes " << std::oct << f.mode << std::dec << ' ' << f.seconds << '.'
               << f.nanoseconds;
}

using StoredTree = QMap<QString, StoredFile>;

// The user's files of a stored mirror (the job's own files at its top left out).
StoredTree StoredTreeOf(const QString& root) {
    StoredTree tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size() + 1);
        if (!relative.contains(u'/') && relative.endsWith(u".qkl"_s))
            continue;
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        tree.insert(relative,
                    {ReadFileBytes(path), info.st_mode & 07777u, info.st_mtim.tv_sec, info.st_mtim.tv_nsec});
    }
    return tree;
}

QStringList SortedLines(const QString& path) {
    QStringList lines = ReadTextFileLines(path);
    lines.sort();
    return lines;
}

// Each file the chain's list holds, with its time text.
QStringList ChainEntries(const QString& storageCopy) {
    TJob_FilesAndFolders reader(u"reader"_s);
    TBackupChainState chain;
    reader.LoadRemoteJobFile(storageCopy, false, chain);
    QStringList entries;
    for (qsizetype i = 0; i < chain.PreviousLocalFilesList.size(); ++i)
        entries.append(chain.PreviousLocalFilesList[i] + u" @ "_s +
                       chain.PreviousLocalFilesTimeList.value(i));
    QStringList folders = chain.PreviousLocalDirsList;
    folders.sort();
    entries.sort();
    return entries + QStringList{u"--"_s} + folders;
}

// Cancels a run as the user would, at the first time the run reads the clock (for its next log line)
// after it has stored a number of the user's files: at the same point of the run however busy the
// computer is.
class CancellingClock final : public IClock {
public:
    CancellingClock(const IClock& time, TJob& job, int files) : time_(time), job_(job), files_(files) {}
    QDateTime CurrentDateTime() const override {
        TJobStatus running = jsRunning;
        if (job_.Run.FilesProcessed >= files_ &&
            job_.Run.Status.compare_exchange_strong(running, jsCancelling))
            job_.Run.CancelFileOperation = -1;
        return time_.CurrentDateTime();
    }

private:
    const IClock& time_;
    TJob& job_;
    const int files_;
};

class InterruptedMirrorTest : public testing::BackupTest, public ::testing::WithParamInterface<Storage> {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        fresh = std::make_unique<TJob_FilesAndFolders>(u"Fresh"_s);
        for (TJob_FilesAndFolders* each : {job.get(), fresh.get()}) {
            each->Specific.Sources.List = {Source(u"Docs/*"_s), Source(u"notes.txt"_s)};
            each->Specific.Backup.BackupType = btSync;
            each->Settings.DestinationPath = Dest();
        }
        storageRoot = Dest();
        if (GetParam() == Storage::Smb)
            UseShare();
    }
    void TearDown() override {
        if (server)
            QDir(storageRoot).removeRecursively();
        if (fresh) {
            fresh->Cancel();
            fresh->WaitForWorker();
        }
        fresh.reset();
        BackupTest::TearDown();
    }

    void UseShare() {
        server = testing::SambaServer::Shared();
        if (!server)
            GTEST_SKIP() << "Samba server unavailable: "
                         << testing::SambaServer::StartFailure().toStdString();
        const QString folder = u"mirror-"_s + QString::number(QRandomGenerator::global()->generate());
        storageRoot = server->ShareFolder() + u'/' + folder;
        ASSERT_TRUE(QDir().mkpath(storageRoot));
        for (TJob_FilesAndFolders* each : {job.get(), fresh.get()}) {
            each->Settings.DestinationType = dtNetwork;
            each->Settings.DestinationPath = server->UncPath(folder);
            each->Settings.NetworkUsername = server->User();
            each->Settings.NetworkPassword = server->Password();
        }
    }

    QString StoredMirror(const TJob& of) const { return storageRoot + u'/' + of.JobName; }
    void BuildSource() {
        for (int i = 0; i < 12; ++i)
            WriteSource(u"Docs/f%1.txt"_s.arg(i), "file " + QByteArray::number(i).repeated(i + 1), i);
        for (int i = 0; i < 8; ++i)
            WriteSource(u"Docs/deep/er/g%1.bin"_s.arg(i), QByteArray(100 * i, char('a' + i)), 100 + i);
        WriteSource(u"Docs/gone/x.txt"_s, "a folder that goes");
        for (int i = 0; i < BulkFiles; ++i)
            WriteSource(u"Docs/bulk/b%1.txt"_s.arg(i), QByteArray::number(i), 200 + i);
        WriteSource(u"notes.txt"_s, "notes");
        ASSERT_EQ(::symlink("f1.txt", QFile::encodeName(Source(u"Docs/link"_s)).constData()), 0);
    }
    // Every kind of change a mirror must follow, some of which keep the size and last-write time.
    void ChangeBeforeTheInterruption() {
        WriteSource(u"Docs/f1.txt"_s, "longer than it was before", 500);
        ChangeKeepingSizeAndTime(u"Docs/f2.txt"_s);
        SetMode(u"Docs/f3.txt"_s, 0444);
        WriteSource(u"Docs/new1.txt"_s, "new", 501);
        RemoveSource(u"Docs/f4.txt"_s);
        RemoveSource(u"Docs/f5.txt"_s);
        WriteSource(u"Docs/f5.txt/inside.txt"_s, "a file became a folder", 502);
        RemoveSource(u"Docs/gone"_s);
        ChangeKeepingSizeAndTime(u"Docs/deep/er/g3.bin"_s);
        for (int i = 0; i < BulkFiles; ++i)
            WriteSource(u"Docs/bulk/b%1.txt"_s.arg(i), "changed " + QByteArray::number(i), 300 + i);
    }
    // Changes while the mirror is interrupted, among them to files the interrupted run may have stored.
    void ChangeAfterTheInterruption() {
        ChangeKeepingSizeAndTime(u"Docs/f1.txt"_s);
        ChangeKeepingSizeAndTime(u"Docs/f6.txt"_s);
        WriteSource(u"Docs/new2.txt"_s, "newer", 503);
        RemoveSource(u"Docs/new1.txt"_s);
        SetMode(u"Docs/f7.txt"_s, 0444);
    }
    // What a crash in the middle of writing a new file leaves on the storage under the file's name, here
    // for a file the last completed run recorded as it still is.
    void CutAStoredCopyShort(const QString& relative) {
        const QString stored = StoredMirror(*job) + u'/' + relative;
        if (QFileInfo::exists(stored))
            WriteFileBytes(stored, ReadFileBytes(stored).left(3));
    }
    void ChangeKeepingSizeAndTime(const QString& relative) {
        const QByteArray path = QFile::encodeName(Source(relative));
        struct stat before {};
        ASSERT_EQ(::stat(path.constData(), &before), 0);
        QByteArray bytes = ReadFileBytes(Source(relative));
        ASSERT_FALSE(bytes.isEmpty());
        bytes[0] = bytes[0] == 'Z' ? 'Y' : 'Z';
        WriteFileBytes(Source(relative), bytes);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    }
    // A share keeps a file's read-only mark where this test does not look: there the copies that a mode
    // change makes could not be told from needless ones, so modes change only on a local storage.
    void SetMode(const QString& relative, mode_t mode) {
        if (GetParam() == Storage::Smb)
            return;
        ASSERT_EQ(::chmod(QFile::encodeName(Source(relative)).constData(), mode), 0);
    }
    // A share keeps whole seconds of the interrupted run's flag: changes in the second the run started
    // count as made while it ran, and what it stored of them is copied again.
    void WaitForTheNextSecond() {
        const QString probe = HomePath(u"clock probe"_s);
        WriteFileBytes(probe, "before");
        const QFileInfo before(probe);
        const qint64 second = before.lastModified().toSecsSinceEpoch();
        ASSERT_TRUE(testing::WaitUntil([&] {
            WriteFileBytes(probe, "now");
            return QFileInfo(probe).lastModified().toSecsSinceEpoch() > second;
        }));
    }
    // The user cancels the run once it has stored `files` of the user's files.
    void CancelAfter(int files) {
        job->Run.FilesProcessed = 0; // the last run's count until this run starts counting
        const CancellingClock cancelling(clock, *job, files);
        SetClock(&cancelling);
        StartBackup(*job, RunContext());
        job->WaitForWorker();
        SetClock(&clock);
        clock.AdvanceSeconds(24 * 3600);
        ASSERT_TRUE(job->Run.LastResult.Cancelled) << "the run ended before storing " << files << " files";
    }
    void RunFreshMirror() {
        StartBackup(*fresh, RunContext());
        fresh->WaitForWorker();
        ASSERT_FALSE(fresh->Run.LastResult.Cancelled) << fresh->Run.LastResult.Log.join(u'\n').toStdString();
    }
    void ExpectTheSameAsTheFreshMirror() {
        const StoredTree repaired = StoredTreeOf(StoredMirror(*job));
        EXPECT_EQ(repaired, StoredTreeOf(StoredMirror(*fresh)));
        EXPECT_TRUE(repaired.contains(u"Docs/f5.txt/inside.txt"_s) &&
                    !repaired.contains(u"Docs/gone/x.txt"_s));
        EXPECT_EQ(QDir(StoredMirror(*job) + u"/Docs/gone"_s).exists(), false);
        EXPECT_EQ(SortedLines(StoredMirror(*job) + u"/_rm.qkl"_s),
                  SortedLines(StoredMirror(*fresh) + u"/_rm.qkl"_s));
        EXPECT_EQ(ChainEntries(StoredMirror(*job) + u".bmj"_s),
                  ChainEntries(StoredMirror(*fresh) + u".bmj"_s));
        EXPECT_FALSE(QFileInfo::exists(StoredMirror(*job) + u"/_startflag.qkl"_s));
    }
    // The files a fresh mirror holds that the storage does not hold as it would, before the repair.
    int FilesToCopy(const StoredTree& before) const {
        int count = 0;
        const StoredTree wanted = StoredTreeOf(StoredMirror(*fresh));
        for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
            count += before.value(it.key()) == it.value() ? 0 : 1;
        return count;
    }

    static constexpr int BulkFiles = 40;
    std::unique_ptr<TJob_FilesAndFolders> fresh;
    testing::SambaServer* server = nullptr;
    QString storageRoot;
};

TEST_P(InterruptedMirrorTest, ARepairedMirrorIsAFreshMirrorAndCopiesOnlyWhatWasMissing) {
    const struct {
        const char* name;
        bool completeFirst;
        std::vector<int> stops; // how many files each interrupted run stores before the user cancels it
    } cases[] = {
        {"first run cancelled at once", false, {1}},    {"first run cancelled half-way", false, {30}},
        {"first run cancelled twice", false, {10, 25}}, {"later run cancelled early", true, {3}},
        {"later run cancelled late", true, {35}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(Source()).removeRecursively() && QDir().mkpath(Source()));
        ASSERT_TRUE(QDir(storageRoot).removeRecursively() && QDir().mkpath(storageRoot));
        EmptyStorage();
        BuildSource();
        if (c.completeFirst) {
            RunBackup();
            ASSERT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
        }
        ChangeBeforeTheInterruption();
        WaitForTheNextSecond();
        for (const int stop : c.stops)
            CancelAfter(stop);
        ChangeAfterTheInterruption();
        CutAStoredCopyShort(u"Docs/f9.txt"_s);
        const StoredTree before = StoredTreeOf(StoredMirror(*job));
        ASSERT_TRUE(QFileInfo::exists(StoredMirror(*job) + u"/_startflag.qkl"_s));

        RunBackup();
        EXPECT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
        EXPECT_EQ(job->Run.LastResult.ErrorsCount, 0) << LogText().toStdString();
        EXPECT_EQ(job->Run.LastResult.WarningsCount, 0) << LogText().toStdString();
        EXPECT_EQ(LogText().count(CheckedLine), 1) << LogText().toStdString();
        EXPECT_FALSE(LogText().contains(u"We have to remove the previous backup."_s));
        RunFreshMirror();
        ExpectTheSameAsTheFreshMirror();
        EXPECT_EQ(job->Run.FilesProcessed, FilesToCopy(before)) << LogText().toStdString();
        QFile::remove(CompletedBackupMarkPath(Program().ApplicationDirectory, fresh->JobName));
    }
}

// Repair runs cancelled one after another: whatever had been stored stays, in its old version or the
// source's, until a run completes.
TEST_P(InterruptedMirrorTest, ARepairRunStoppedAnywhereKeepsEveryStoredFile) {
    BuildSource();
    RunBackup();
    ASSERT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
    ChangeBeforeTheInterruption();
    WaitForTheNextSecond();
    CancelAfter(4);
    ChangeAfterTheInterruption();
    const StoredTree stored = StoredTreeOf(StoredMirror(*job));
    for (const int stop : {1, 3, 6}) {
        SCOPED_TRACE(stop);
        CancelAfter(stop);
        const StoredTree now = StoredTreeOf(StoredMirror(*job));
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            const QString source = Source(it.key());
            EXPECT_TRUE(now.contains(it.key())) << it.key().toStdString() << " is gone";
            const QByteArray bytes = now.value(it.key()).bytes;
            EXPECT_TRUE(bytes == it.value().bytes ||
                        (QFileInfo(source).isFile() && bytes == ReadFileBytes(source)))
                << it.key().toStdString();
        }
        EXPECT_TRUE(QFileInfo::exists(StoredMirror(*job) + u".bmj"_s));
    }
    RunBackup();
    EXPECT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
    RunFreshMirror();
    ExpectTheSameAsTheFreshMirror();
}

std::string StorageName(const ::testing::TestParamInfo<Storage>& param) {
    return param.param == Storage::Local ? "Local" : "Smb";
}

INSTANTIATE_TEST_SUITE_P(Storages, InterruptedMirrorTest, ::testing::Values(Storage::Local, Storage::Smb),
                         StorageName);

} // namespace
} // namespace morvane
