/*
 * Runs backups and restores between a src and a dest folder under the test's home and reads back
 * what they stored. SetUp makes both folders and the job; the test then adds sources to the job
 * before it starts a run. Runs work on the job's own thread: RunBackup and Restored wait for it to
 * finish, while StartAndWaitUntilPaused can return with it still alive.
 */
#include "engine/backup_fixture.h"

#include "engine/backup_run.h"
#include "engine/restore_run.h"
#include "engine/scripted_restore_dialogs.h"
#include "formats/encryptor.h"
#include "jobs/job_file.h"
#include "options/options.h"
#include "platform/program_state.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <utime.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane::testing {

void BackupTest::SetUp() {
    TempHomeTest::SetUp();
    SetClock(&clock);
    ASSERT_TRUE(QDir().mkpath(Source()));
    ASSERT_TRUE(QDir().mkpath(Dest()));
    UseDefaultOptions(StorageRetries::Off);
    job = std::make_unique<TJob_FilesAndFolders>(u"Docs"_s);
    job->Settings.DestinationPath = Dest();
}

void BackupTest::TearDown() {
    // The job is null when an assertion in SetUp failed before creating it. Otherwise a run left
    // paused is cancelled first, so that the wait can end.
    if (job) {
        job->Cancel();
        job->WaitForWorker();
    }
    job.reset();
    SetClock(nullptr);
    TempHomeTest::TearDown();
}

QString BackupTest::Source(const QString& relative) const {
    return relative.isEmpty() ? HomePath(u"src"_s) : HomePath(u"src/"_s + relative);
}

QString BackupTest::Dest(const QString& relative) const {
    return relative.isEmpty() ? HomePath(u"dest"_s) : HomePath(u"dest/"_s + relative);
}

QString BackupTest::JobFolder(const QString& relative) const {
    const QString folder = Dest(job->JobName);
    return relative.isEmpty() ? folder : folder + u'/' + relative;
}

void BackupTest::WriteSource(const QString& relative, const QByteArray& content, int secondsAfterBase) {
    const QString path = Source(relative);
    WriteFileBytes(path, content);
    // The file's time is fixed and not taken from the real clock, so a quick edit can still get a
    // later time: an offset of 60 gives 1'700'000'060.
    const time_t when = 1'700'000'000 + secondsAfterBase;
    const utimbuf times{when, when};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

void BackupTest::RemoveSource(const QString& relative) {
    const QString path = Source(relative);
    if (QFileInfo(path).isDir())
        ASSERT_TRUE(QDir(path).removeRecursively());
    else
        ASSERT_TRUE(QFile::remove(path));
}

void BackupTest::EmptyStorage() {
    ASSERT_TRUE(QDir(Dest()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(Dest()));
    // The mark of a completed backup lies outside the destination, so emptying that folder does
    // not remove it. A job without a mark is fine, hence no check.
    QFile::remove(CompletedBackupMarkPath(Program().ApplicationDirectory, job->JobName));
}

void BackupTest::RunBackup() {
    StartBackup(*job, RunContext());
    job->WaitForWorker();
    clock.AdvanceSeconds(24 * 3600);
}

void BackupTest::StartAndWaitUntilPaused() {
    StartBackup(*job, RunContext());
    // Gives up after about 30 s (3000 times 10 ms) without failing, so callers check the status
    // themselves.
    for (int i = 0; i < 3000 && job->Run.Status != jsPaused && job->Run.Status != jsNone; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

QStringList BackupTest::MainBackupList() const {
    // A separate job of the same name does the reading, so that loading does not touch the
    // fixture's job.
    TJob_FilesAndFolders reader(job->JobName);
    TBackupChainState chain;
    reader.LoadRemoteJobFile(JobFolder() + u".bmj"_s, false, chain);
    return chain.MainBackupList;
}

QStringList BackupTest::Subfolders() const {
    QStringList names = QDir(JobFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QStringList BackupTest::ListFile(const QString& subfolder, const QString& name) const {
    const QByteArray bytes = ReadFileBytes(JobFolder() + u'/' + subfolder + u'/' + name);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << name.toStdString();
    QString text = QString::fromUtf8(bytes.mid(3));
    EXPECT_TRUE(text.isEmpty() || text.endsWith(u"\r\n"_s)) << name.toStdString();
    // Each line ends with a break, so "a\r\nb\r\n" splits into "a", "b" and an empty string, which
    // is dropped. Empty text splits into one empty string and gives an empty list.
    QStringList lines = text.split(u"\r\n"_s);
    lines.removeLast();
    return lines;
}

QMap<QString, QByteArray> BackupTest::Restored(int point) {
    ScriptedRestoreDialogs dialogs;
    const QString out = HomePath(u"out"_s);
    // Emptied first, so that files of an earlier restore cannot pass for this one's.
    EXPECT_TRUE(QDir(out).removeRecursively() && QDir().mkpath(out));
    dialogs.outputFolder = out;
    dialogs.point = point;
    StartRestore(*job, dialogs, RunContext());
    job->WaitForWorker();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();
    return TreeContents(out + u"/src"_s);
}

bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 3000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look after the last sleep, in case the condition came true during it.
    return condition();
}

QMap<QString, QByteArray> StoredFiles(const QString& root) {
    QMap<QString, QByteArray> files = TreeContents(root);
    // The choice goes by the ending alone, so a source file named .qkl would be left out as well.
    files.removeIf([](const auto& file) { return file.key().endsWith(u".qkl"_s); });
    return files;
}

} // namespace morvane::testing
