// The real morvane-cli with one system call failing as a damaged disk fails it (injected by strace):
// a failure is an error of the run, never an empty folder or a success.

#include "cli/cli_job_fixture.h"

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::CliRun;
using testing::TreeContents;
using testing::WriteFileBytes;
using Tree = QMap<QString, QByteArray>;

class CliSystemFaultsTest : public testing::CliJobTest {
protected:
    void SetUp() override {
        CliJobTest::SetUp();
        QProcess probe;
        probe.start(u"strace"_s, {u"-o"_s, u"/dev/null"_s, u"true"_s});
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0)
            GTEST_SKIP() << "strace cannot trace here";
    }

    // Runs morvane-cli under strace with `straceOptions` (and the environment's `extra` variables).
    CliRun RunTraced(const QStringList& straceOptions, const QStringList& arguments,
                     const QMap<QString, QString>& extra = {}) {
        QProcessEnvironment environment = testing::TracedEnvironment();
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            environment.insert(it.key(), it.value());
        QProcess process;
        process.setProcessEnvironment(environment);
        AsTheProgramsUser(process);
        process.start(u"strace"_s, QStringList{u"-f"_s, u"-qq"_s, u"-o"_s, u"/dev/null"_s} + straceOptions +
                                       QStringList{QStringLiteral(MORVANE_CLI_PATH)} + arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    Tree RestoredLatest(const QString& job) {
        FreshOutput();
        Ok({u"restore"_s, job, u"--to"_s, Out(), u"--latest"_s});
        return TreeContents(Out(u"Docs"_s));
    }
};

// A folder whose listing fails (at once, or after its entries were read) keeps what the backup held of
// it: an incremental records nothing of it as removed, a mirror deletes none of its copies, and the run
// ends with an error naming the folder. Listing ahead on a second thread sees the same failure.
TEST_F(CliSystemFaultsTest, AFolderWhoseListingFailsKeepsWhatTheBackupHeld) {
    const struct {
        const char* type;
        const char* when; // which of the folder's listing calls fail
        const char* copyAhead;
    } cases[] = {
        {"incremental", "1+", "1"},
        {"mirror", "1+", "1"},
        {"incremental", "2+", "0"},
        {"mirror", "2+", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.when);
        Run({u"remove"_s, u"Docs"_s});
        ASSERT_TRUE(QDir(Dest()).removeRecursively() && QDir(Src()).removeRecursively());
        WriteFileBytes(Src(u"Docs/a.txt"_s), "a");
        WriteFileBytes(Src(u"Docs/d/b.txt"_s), "b");
        WriteFileBytes(Src(u"Docs/d/sub/c.txt"_s), "c");
        Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest(), u"--type"_s,
            QString::fromLatin1(c.type)});
        Backup(u"Docs"_s);
        WriteFileBytes(Src(u"Docs/new.txt"_s), "new");
        const Tree source = TreeContents(Src(u"Docs"_s));

        QThread::msleep(1100);
        const CliRun failed = RunTraced(
            {u"-P"_s, Src(u"Docs/d"_s), u"-e"_s, u"trace=getdents64"_s, u"-e"_s,
             u"inject=getdents64:error=EIO:when="_s + QString::fromLatin1(c.when)},
            {u"backup"_s, u"Docs"_s}, {{u"MORVANE_COPY_AHEAD"_s, QString::fromLatin1(c.copyAhead)}});
        EXPECT_EQ(failed.exitCode, 1) << failed.out.toStdString() << failed.err.toStdString();
        const QString log = Ok({u"log"_s, u"Docs"_s}).out;
        EXPECT_TRUE(log.contains(u"Unable to read the directory: "_s + Src(u"Docs/d"_s)))
            << log.toStdString();
        EXPECT_EQ(RestoredLatest(u"Docs"_s), source);

        // The next run, reading the folder again, has it as it is.
        ASSERT_TRUE(QFile::remove(Src(u"Docs/d/b.txt"_s)));
        Backup(u"Docs"_s);
        Tree expected = source;
        expected.remove(u"d/b.txt"_s);
        EXPECT_EQ(RestoredLatest(u"Docs"_s), expected);
    }
}

} // namespace
} // namespace morvane
