// The real morvane-cli with the storage failing one chosen operation (through MORVANE_FAULT, which only
// the tests' morvane-cli-faults obeys): a job file of the job's that is on the storage but cannot be read
// never passes for a missing one.

#include "cli/cli_job_fixture.h"

#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::CliRun;
using testing::TreeContents;
using testing::WriteFileBytes;

class CliStorageFaultsTest : public testing::CliJobTest {
protected:
    CliRun BackupWithFault(const QString& job, const QString& fault) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"MORVANE_FAULT"_s, fault);
        return RunProgram(QStringLiteral(MORVANE_CLI_FAULTS_PATH), environment, {u"backup"_s, job});
    }
};

// The first copy of a run reads the storage copy of the job, the second its start flag; the flag is
// there when the previous run was stopped. A read error says nothing of the file: nothing stands in for
// it (a stand-in would make the run start a new chain, and the next one prune the old), the run ends with
// the error and keeps every point.
TEST_F(CliStorageFaultsTest, AnUnreadableJobFileOnTheStorageKeepsEveryPoint) {
    const struct {
        const char* fault;
        const char* stored; // the file the failed copy reads
        bool interrupted;
    } cases[] = {{"copy:1:EIO", "Docs.bmj", false}, {"copy:2:EIO", "Docs/_startflag.qkl", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(QDir(Dest()).removeRecursively() && QDir(Src()).removeRecursively());
        Run({u"remove"_s, u"Docs"_s});
        WriteFileBytes(Src(u"Docs/a.txt"_s), "v1");
        Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest()});
        Backup(u"Docs"_s);
        if (c.interrupted) {
            // As a run stopped after making its folder leaves the storage.
            const QString stopped = u"2020-01-01 00;00;00 (Incremental)"_s;
            ASSERT_TRUE(QDir().mkpath(Dest(u"Docs/"_s + stopped)));
            WriteFileBytes(Dest(u"Docs/_startflag.qkl"_s), "\xEF\xBB\xBF" + stopped.toUtf8() + "\r\n");
        }
        const QStringList points = Run({u"points"_s, u"Docs"_s}).out.split(u'\n', Qt::SkipEmptyParts);
        WriteFileBytes(Src(u"Docs/b.txt"_s), "new");

        const CliRun failed = BackupWithFault(u"Docs"_s, QString::fromLatin1(c.fault));
        const CliRun log = Ok({u"log"_s, u"Docs"_s});
        const QStringList pointsAfter = Run({u"points"_s, u"Docs"_s}).out.split(u'\n', Qt::SkipEmptyParts);
        EXPECT_NE(failed.exitCode, 0) << failed.out.toStdString();
        EXPECT_TRUE(log.out.contains(u"Unable to read the file: "_s + Dest(QString::fromLatin1(c.stored))))
            << log.out.toStdString();
        EXPECT_EQ(pointsAfter, points);

        // The next run completes (with a warning about the stopped run, where there was one).
        QThread::msleep(1100);
        Ok({u"backup"_s, u"Docs"_s});
        FreshOutput();
        Ok({u"restore"_s, u"Docs"_s, u"--to"_s, Out(), u"--point"_s, u"1"_s});
        EXPECT_EQ(TreeContents(Out(u"Docs"_s)), (QMap<QString, QByteArray>{{u"a.txt"_s, "v1"}}));
    }
}

// The morvane-cli that is installed has no fault hooks: it neither counts nor fails an operation, and
// a kill asked for at the first one never happens. Each fault backs up a job of its own.
TEST_F(CliStorageFaultsTest, TheInstalledToolIgnoresTheFaultVariable) {
    WriteFileBytes(Src(u"Docs/a.txt"_s), "v1");
    for (const char* fault : {"count", "copy:1:EIO", "any:1:kill"}) {
        SCOPED_TRACE(fault);
        const QString job = QString::fromLatin1(fault).replace(u':', u'-');
        Ok({u"new"_s, job, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest()});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"MORVANE_FAULT"_s, QString::fromLatin1(fault));
        const CliRun run = RunIn(environment, {u"backup"_s, job});
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(u"morvane-fault"_s)) << run.err.toStdString();
    }
}

} // namespace
} // namespace morvane
