// The real morvane-cli renaming and duplicating jobs.

#include "cli/cli_job_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::CliRun;
using testing::WriteFileBytes;

// Runs the rename and duplicate commands on jobs that already have a stored backup, then judges
// them by messages, exit codes, the storage folder and the job files in the application folder.
// Each test is one long sequence in which later steps rely on the names and points left by earlier
// ones, so reordering changes the expected counts. Refused calls are mixed in between, and a later
// check shows that they left the jobs as they were.
class CliJobNamesTest : public testing::CliJobTest {};

TEST_F(CliJobNamesTest, RenameTakesTheBackupsAlong) {
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a");
    Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest()});
    Backup(u"Docs"_s);

    // The backup made just before gives the command a backup folder and a storage copy to move, so
    // both sides of the rename can be checked.
    CliRun run = Ok({u"rename"_s, u"Docs"_s, u"Papers"_s});
    EXPECT_TRUE(run.out.contains(u"Job \"Docs\" is renamed to \"Papers\"."_s)) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(u"Renamed: "_s + Dest(u"Docs"_s) + u" -> "_s + Dest(u"Papers"_s)))
        << run.out.toStdString();
    // The old folder has to be gone too: a rename that merely copied the backups would pass the
    // checks for the new name.
    EXPECT_FALSE(QDir(Dest(u"Docs"_s)).exists());
    EXPECT_TRUE(QFile::exists(Dest(u"Papers.bmj"_s)));
    EXPECT_TRUE(QFile::exists(AppDir() + u"/Papers.qkd"_s));
    EXPECT_FALSE(QFile::exists(AppDir() + u"/Docs.qkd"_s));
    // The chain goes on under the new name.
    Backup(u"Papers"_s);
    // One point from before the rename and one from after it make 2, counted in the storage
    // folders and again as lines of the listing.
    EXPECT_EQ(PointFolders(u"Papers"_s).size(), 2);
    EXPECT_EQ(Ok({u"points"_s, u"Papers"_s}).out.count(u'\n'), 2);

    // This second job exists to be collided with by the "other" case below.
    Ok({u"new"_s, u"Other"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest()});
    struct Case {
        QStringList arguments;
        int exitCode;
        QString message;
    };
    // Names are compared without regard to letter case, so "papers" collides even with the job
    // being renamed. Exit code 1 is a refused name, 2 an unknown job and 64 a wrong command line.
    const Case failures[] = {
        {{u"rename"_s, u"Papers"_s, u"papers"_s}, 1, u"Job \"papers\" already exists."_s},
        {{u"rename"_s, u"Papers"_s, u"other"_s}, 1, u"Job \"other\" already exists."_s},
        {{u"rename"_s, u"Papers"_s, u"a?b"_s}, 1, u"The following symbols are not allowed in the title:"_s},
        // Every file the job needs is named after it: the name leaves room for what is added to it.
        {{u"rename"_s, u"Papers"_s, QString(201, u'n')}, 1, u"The name is too long."_s},
        {{u"rename"_s, u"Nope"_s, u"X"_s}, 2, u"Job \"Nope\" is not found."_s},
        {{u"rename"_s, u"Papers"_s}, 64, u"rename: wrong number of arguments."_s},
    };
    for (const Case& c : failures) {
        const CliRun failed = Run(c.arguments);
        EXPECT_EQ(failed.exitCode, c.exitCode) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(failed.err.contains(c.message)) << failed.err.toStdString();
    }
    EXPECT_TRUE(QFile::exists(Dest(u"Papers.bmj"_s)));

    // A storage that cannot take the new name leaves the job as it was.
    ASSERT_TRUE(QDir().mkpath(Dest(u"Letters/kept"_s)));
    // No job is called "Letters", so the name itself is acceptable. The obstacle is the folder of
    // that name on the storage, which already holds a subfolder.
    run = Run({u"rename"_s, u"Papers"_s, u"Letters"_s});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(u"Not renamed: "_s + Dest(u"Papers"_s) + u" -> "_s + Dest(u"Letters"_s)))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(u"Unable to rename the job."_s)) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(AppDir() + u"/Papers.qkd"_s));
}

TEST_F(CliJobNamesTest, DuplicateTakesTheNextFreeName) {
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a");
    Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest(), u"--keep"_s, u"4"_s});
    Backup(u"Docs"_s);

    EXPECT_TRUE(Ok({u"duplicate"_s, u"Docs"_s}).out.contains(u"Created new job: \"Docs (Duplicated)\"."_s));
    // The job is found as "docs", yet the new name is built from its stored spelling "Docs". The
    // first duplicate carries no number, so the next one is numbered 2.
    EXPECT_TRUE(Ok({u"duplicate"_s, u"docs"_s}).out.contains(u"Created new job: \"Docs (Duplicated 2)\"."_s));
    EXPECT_TRUE(Ok({u"duplicate"_s, u"Docs"_s, u"Copy"_s}).out.contains(u"Created new job: \"Copy\"."_s));
    const CliRun taken = Run({u"duplicate"_s, u"Docs"_s, u"copy"_s});
    EXPECT_EQ(taken.exitCode, 1);
    EXPECT_TRUE(taken.err.contains(u"Job \"copy\" already exists."_s)) << taken.err.toStdString();
    EXPECT_EQ(Run({u"duplicate"_s, u"Nope"_s}).exitCode, 2);

    const QJsonObject source = Show(u"Docs"_s);
    const QJsonObject copy = Show(u"Docs (Duplicated)"_s);
    EXPECT_EQ(copy[u"Settings"_s], source[u"Settings"_s]);
    EXPECT_EQ(copy[u"DestinationPath"_s], source[u"DestinationPath"_s]);
    // "Docs", its two numbered duplicates and "Copy" make 4 lines; the two refused calls added
    // none.
    EXPECT_EQ(Ok({u"list"_s}).out.count(u'\n'), 4);
    // The copy has no backups of its own until it runs.
    EXPECT_FALSE(QDir(Dest(u"Copy"_s)).exists());
    Backup(u"Copy"_s);
    EXPECT_EQ(PointFolders(u"Copy"_s).size(), 1);
    EXPECT_EQ(PointFolders(u"Docs"_s).size(), 1);
}

} // namespace
} // namespace morvane
