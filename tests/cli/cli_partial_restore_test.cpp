// The real morvane-cli restoring chosen entries of a point: into a folder, to the original place, from
// a local folder and from a share of the test Samba server, and refusing what it cannot do.

#include "cli/cli_job_fixture.h"
#include "fixtures/samba_server.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::CliRun;
using testing::ReadFileBytes;
using testing::TreeContents;
using testing::WriteFileBytes;

// Two points of "Docs": the first with "a.txt" and "Sub/b.txt", the second with "a.txt" changed and
// "Sub" deleted.
class CliPartialRestoreTest : public testing::CliJobTest {
protected:
    // Callers pass the destination through the job options, because `new` gets just the name and
    // the source here. The order matters: the edit of "a.txt" and the removal of "Sub" must fall
    // between the two backups, so that point 1 and point 2 differ. The ASSERT returns from this
    // helper alone, not from the test that called it.
    void MakeTwoPoints(const QStringList& jobOptions = {}) {
        WriteFileBytes(Src(u"Docs/a.txt"_s), "a1");
        WriteFileBytes(Src(u"Docs/Sub/b.txt"_s), "b");
        const QByteArray password = jobOptions.isEmpty() ? QByteArray() : server->Password().toUtf8() + '\n';
        Ok(QStringList{u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s)} + jobOptions, password);
        Backup(u"Docs"_s);
        WriteFileBytes(Src(u"Docs/a.txt"_s), "a2, edited");
        ASSERT_TRUE(QDir(Src(u"Docs/Sub"_s)).removeRecursively());
        Backup(u"Docs"_s);
    }

    // The files of the source folder kept beside "a.txt" by keep-both.
    QStringList KeptBeside() const {
        // The wildcard stands for the part of the name that changes from run to run, so callers
        // count the matches and read the name from the list instead of predicting it.
        return QDir(HomePath(u"src/Docs"_s)).entryList({u"a (restored *).txt"_s}, QDir::Files);
    }

    testing::SambaServer* server = nullptr;
};

TEST_F(CliPartialRestoreTest, ChosenEntriesComeBackIntoAFolderOrToTheirPlace) {
    MakeTwoPoints({u"--dest"_s, Dest()});

    // Point 1 is asked for because "Sub" is already deleted in point 2. The entry keeps its path
    // from the source's name down, so it lands in "Docs/Sub" below the output folder, without
    // "a.txt".
    CliRun run =
        Ok({u"restore"_s, u"Docs"_s, u"--point"_s, u"1"_s, u"--only"_s, u"Docs/Sub"_s, u"--to"_s, Out()});
    EXPECT_TRUE(run.out.contains(u"Restore job \"Docs\" is finished."_s)) << run.out.toStdString();
    EXPECT_EQ(TreeContents(Out()), (QMap<QString, QByteArray>{{u"Docs/Sub/b.txt"_s, "b"}}));

    run = Ok({u"restore"_s, u"Docs"_s, u"--point"_s, u"1"_s, u"--only"_s, u"Docs/a.txt"_s, u"--to-original"_s,
              u"--if-exists"_s, u"keep-both"_s});
    EXPECT_TRUE(run.out.contains(u"Starting the \"Docs\" restore to the original place."_s));
    // With keep-both the file in place keeps its newer content, and the old content of point 1
    // arrives beside it under another name.
    EXPECT_EQ(ReadFileBytes(Src(u"Docs/a.txt"_s)), "a2, edited");
    ASSERT_EQ(KeptBeside().size(), 1);
    EXPECT_EQ(ReadFileBytes(Src(u"Docs/"_s + KeptBeside().first())), "a1");

    // Here the same file is overwritten, so "a2, edited" turns back into "a1". Repeating --only
    // adds an entry to the choice.
    Ok({u"restore"_s, u"Docs"_s, u"--point"_s, u"1"_s, u"--only"_s, u"Docs/a.txt"_s, u"--only"_s,
        u"Docs/Sub"_s, u"--to-original"_s, u"--if-exists"_s, u"overwrite"_s});
    EXPECT_EQ(ReadFileBytes(Src(u"Docs/a.txt"_s)), "a1");
    EXPECT_EQ(ReadFileBytes(Src(u"Docs/Sub/b.txt"_s)), "b"); // its folder made again
}

TEST_F(CliPartialRestoreTest, BadRequestsAreRefusedWithAClearMessage) {
    MakeTwoPoints({u"--dest"_s, Dest()});
    // Exit code 64 marks options that do not fit together, 2 a point that does not exist and 1 an
    // entry that the chosen point lacks.
    struct Case {
        QStringList arguments;
        int exitCode;
        QString message; // on standard error
    };
    // A complete request except for where to restore to. Four cases use it, three adding a
    // different ending and one using it as it is, so the refusal comes from the ending.
    const QStringList docsA = {u"restore"_s, u"Docs"_s, u"--latest"_s, u"--only"_s, u"Docs/a.txt"_s};
    const Case cases[] = {
        {docsA + QStringList{u"--to-original"_s}, 64,
         u"--to-original needs --if-exists keep-both, overwrite or skip"_s},
        {docsA + QStringList{u"--to-original"_s, u"--if-exists"_s, u"maybe"_s}, 64,
         u"--if-exists takes keep-both, overwrite or skip."_s},
        {docsA + QStringList{u"--to"_s, Out(), u"--to-original"_s}, 64,
         u"--to and --to-original exclude each other."_s},
        {docsA, 64, u"restore needs --to DIR."_s},
        {{u"restore"_s, u"Docs"_s, u"--latest"_s, u"--to-original"_s, u"--if-exists"_s, u"skip"_s},
         64,
         u"--to-original restores what --only PATH names."_s},
        {{u"restore"_s, u"Docs"_s, u"--latest"_s, u"--to"_s, Out(), u"--if-exists"_s, u"skip"_s},
         64,
         u"--if-exists goes with --only PATH."_s},
        {{u"restore"_s, u"Docs"_s, u"--point"_s, u"3"_s, u"--only"_s, u"Docs/a.txt"_s, u"--to"_s, Out()},
         2,
         u"Choose a restore point with --point N (1 to 2) or --latest."_s},
        {{u"restore"_s, u"Docs"_s, u"--latest"_s, u"--only"_s, u"Docs/Sub/b.txt"_s, u"--to"_s, Out()},
         1,
         u"The entry is not in the restore point: Docs/Sub/b.txt"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CliRun run = Run(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        // The output folder is shared by the cases and must stay empty through the whole loop, so
        // a refused request may not leave even a part of a restore.
        EXPECT_TRUE(TreeContents(Out()).isEmpty());
    }
}

TEST_F(CliPartialRestoreTest, AFileThatCannotBeCopiedEndsWithErrorsAndIsNamed) {
    MakeTwoPoints({u"--dest"_s, Dest()});
    // The stored file is removed from the first folder, the one that point 1 reads, while the
    // lists of the run still name it. `value(0)` gives an empty string instead of failing when
    // there is no folder, and the ASSERT on the removal then stops the test.
    const QString stored = Dest(u"Docs/"_s + PointFolders(u"Docs"_s).value(0) + u"/Docs/Sub/b.txt"_s);
    ASSERT_TRUE(QFile::remove(stored));
    const CliRun run =
        Run({u"restore"_s, u"Docs"_s, u"--point"_s, u"1"_s, u"--only"_s, u"Docs"_s, u"--to"_s, Out()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains(u"Restore job \"Docs\" is finished with errors."_s))
        << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(u"The file does not exist: "_s + stored)) << run.err.toStdString();
    EXPECT_EQ(ReadFileBytes(Out(u"Docs/a.txt"_s)), "a1"); // the rest still comes back
}

TEST_F(CliPartialRestoreTest, ChosenEntriesComeBackFromAShare) {
    server = testing::SambaServer::Shared();
    if (!server)
        GTEST_SKIP() << "Samba server unavailable: " << testing::SambaServer::StartFailure().toStdString();
    // The server may be shared with other tests, so a random folder name keeps their files and
    // those of earlier runs apart.
    const QString folder = u"cli-partial-"_s + QString::number(QRandomGenerator::global()->generate());
    ASSERT_TRUE(QDir().mkpath(server->ShareFolder() + u'/' + folder));
    // The same folder has two names here: the local path made above, used to create and remove it,
    // and this network path, which the job gets as its destination.
    const QString dest = u"//"_s + server->Host() + u'/' + server->Share() + u'/' + folder;
    MakeTwoPoints({u"--dest"_s, dest, u"--user"_s, server->User(), u"--password-stdin"_s});

    // The entries are named in the reverse of their sorted order and at different depths; the
    // comparison is by path and content, so the order plays no part.
    Ok({u"restore"_s, u"Docs"_s, u"--point"_s, u"1"_s, u"--only"_s, u"Docs/Sub/b.txt"_s, u"--only"_s,
        u"Docs/a.txt"_s, u"--to"_s, Out()});
    EXPECT_EQ(TreeContents(Out()),
              (QMap<QString, QByteArray>{{u"Docs/a.txt"_s, "a1"}, {u"Docs/Sub/b.txt"_s, "b"}}));
    Ok({u"restore"_s, u"Docs"_s, u"--point"_s, u"1"_s, u"--only"_s, u"Docs/a.txt"_s, u"--to-original"_s,
        u"--if-exists"_s, u"overwrite"_s});
    EXPECT_EQ(ReadFileBytes(Src(u"Docs/a.txt"_s)), "a1");
    // The folder lies on the server's share, so the test removes it itself.
    QDir(server->ShareFolder() + u'/' + folder).removeRecursively();
}

} // namespace
} // namespace morvane
