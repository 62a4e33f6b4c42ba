// Job folders on a storage shared by two installations with a job of the same name.

#include "engine/backup_fixture.h"
#include "engine/backup_run.h"
#include "engine/job_folder_owner.h"
#include "formats/events_log.h"
#include "platform/installation_identity.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::ReadFileBytes;
using testing::TreeContents;
using testing::WriteFileBytes;

// Gives the owner file as bytes: the UTF-8 byte-order mark, the identity and a CRLF. Tests use it
// both to plant a foreign owner and to check our own, so a change in the stored format shows up
// here. Latin-1 loses nothing, since a UUID's text is ASCII.
QByteArray OwnerFileOf(const QString& identity) {
    return "\xEF\xBB\xBF" + identity.toLatin1() + "\r\n";
}

class JobFolderOwnerTest : public testing::BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        WriteSource(u"Docs/a.txt"_s, "a");
        job->Specific.Sources.List = {Source(u"Docs/*"_s)};
        ours = InstallationIdentity(AppDir());
        ASSERT_FALSE(ours.isEmpty());
    }
    QString OwnerPath() const { return JobFolder(u"_owner.qkl"_s); }
    // Checks the raw bytes and the engine's own verdict together: the first pins the stored
    // format, the second how that format is read back.
    void ExpectOwnedByUs() const {
        EXPECT_EQ(ReadFileBytes(OwnerPath()), OwnerFileOf(ours));
        EXPECT_EQ(CheckJobFolderOwner(*job, JobFolder()).Owner, TFolderOwner::Ours);
    }

    QString ours;
};

TEST_F(JobFolderOwnerTest, TheIdentityIsMadeOnceAndKeptInTheApplicationDirectory) {
    EXPECT_EQ(InstallationIdentity(AppDir()), ours);
    EXPECT_EQ(InstallationIdentityPath(AppDir()), AppDir() + u"/installation.id"_s);
    // The file may end in a line break, so it is trimmed, and both sides are compared as parsed
    // UUIDs rather than as text.
    EXPECT_EQ(
        QUuid::fromString(QString::fromLatin1(ReadFileBytes(InstallationIdentityPath(AppDir())).trimmed())),
        QUuid::fromString(ours));

    // A damaged file must give an empty identity and a message naming its path, not a fresh
    // identity: with a new one, the folders already marked with the old would count as foreign.
    WriteFileBytes(InstallationIdentityPath(AppDir()), "damaged");
    QString problem;
    EXPECT_TRUE(InstallationIdentity(AppDir(), &problem).isEmpty());
    EXPECT_TRUE(problem.contains(InstallationIdentityPath(AppDir()))) << problem.toStdString();
}

TEST_F(JobFolderOwnerTest, ABackupRunWritesOnlyIntoAFolderOfItsOwn) {
    struct Case {
        const char* name;
        std::function<void()> arrange; // on the folder a first run left
        bool refused;
    };
    // A missing owner file and one that names nobody are different cases: the first is accepted
    // and claimed, the second is refused.
    const Case cases[] = {
        {"ours", [] {}, false},
        {"another installation's",
         [&] {
             WriteFileBytes(OwnerPath(), OwnerFileOf(QUuid::createUuid().toString(QUuid::WithoutBraces)));
         },
         true},
        {"an owner file naming no one", [&] { WriteFileBytes(OwnerPath(), "\xEF\xBB\xBF\r\n"); }, true},
        {"made by an earlier version, without owner file", [&] { QFile::remove(OwnerPath()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyStorage();
        RunBackup();
        ASSERT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
        ExpectOwnedByUs();
        c.arrange();
        // Taken after the arrangement, so the comparisons below cover the altered owner file as
        // well.
        const auto storage = TreeContents(Dest());
        // The first run's event texts are dropped here, so that the refusal looked for below comes
        // from the second run.
        TakeEventTexts();
        // The edit gives the second run something to store; without it, an unchanged storage would
        // prove nothing about the refusal.
        WriteSource(u"Docs/a.txt"_s, "a, edited", 60);

        RunBackup();
        EXPECT_EQ(job->Run.LastResult.Cancelled.load(), c.refused) << LogText().toStdString();
        if (!c.refused) {
            // For the case without an owner file, this shows that the run wrote the file again.
            ExpectOwnedByUs();
            continue;
        }
        EXPECT_EQ(TreeContents(Dest()), storage);
        const QString refusal =
            u"ERROR: The backup folder "_s + JobFolder() +
            u" belongs to a job of another user or computer; this job does not use it. To "
            u"take the backup over, remove this job (keeping the backup folder) and import "
            u"the job file "_s +
            JobFolder() + u".bmj."_s;
        EXPECT_TRUE(LogText().contains(refusal)) << LogText().toStdString();
        EXPECT_TRUE(TakeEventTexts().contains(refusal));
        // Removing backups is held to the same ownership rule: it reports failure and leaves the
        // storage as it was.
        EXPECT_FALSE(RemoveBackups(*job, RunContext()));
        EXPECT_EQ(TreeContents(Dest()), storage);
    }
}

TEST_F(JobFolderOwnerTest, AFolderTheRunRemovesAndMakesAgainIsStillOurs) {
    struct Case {
        const char* name;
        std::function<void()> arrange; // after a mirror run
        bool removed;                  // the run removes the folder and makes it again
    };
    // Changing the type removes the folder together with its owner file, which must then be
    // written anew; after an interrupted mirror run the folder stays.
    const Case cases[] = {
        {"backup type changed", [&] { job->Specific.Backup.BackupType = btFull; }, true},
        {"mirror run interrupted", [&] { WriteFileBytes(JobFolder(u"_startflag.qkl"_s), "\xEF\xBB\xBF"); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyStorage();
        // Set in each pass, because the first case leaves the job on the full type.
        job->Specific.Backup.BackupType = btSync;
        RunBackup();
        c.arrange();
        RunBackup();
        EXPECT_EQ(LogText().contains(u"Removing the full directory: "_s + JobFolder()), c.removed);
        EXPECT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
        ExpectOwnedByUs();
    }
}

TEST_F(JobFolderOwnerTest, ImportTakesAForeignFolderOver) {
    RunBackup();
    WriteFileBytes(OwnerPath(), OwnerFileOf(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    // The refusal comes back as text: filled means the folder is refused, empty means the job may
    // use it.
    EXPECT_FALSE(RefuseForeignJobFolder(*job, JobFolder()).isEmpty());
    EXPECT_TRUE(TakeOverJobFolder(*job, JobFolder()));
    ExpectOwnedByUs();
    EXPECT_TRUE(RefuseForeignJobFolder(*job, JobFolder()).isEmpty());
}

} // namespace
} // namespace morvane
