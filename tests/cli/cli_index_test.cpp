// The real morvane-cli reading what the points of a job hold: ls, versions, find and cat.

#include "cli/cli_job_fixture.h"
#include "platform/file_names.h"
#include "platform/local_files.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::CliRun;
using testing::WriteFileBytes;

// Two points of an incremental job: a.txt changed, sub/b.txt deleted, a link and a name that is not
// UTF-8 kept.
class CliIndexTest : public testing::CliJobTest {
protected:
    // Builds the two points all expectations rest on. Point 1 holds a.txt with "one", sub/b.txt,
    // the odd name and the link; point 2 has a.txt with "two!" and an empty sub folder. The
    // changes must come between the two backups.
    void SetUp() override {
        CliJobTest::SetUp();
        WriteFileBytes(Src(u"Docs/a.txt"_s), "one");
        WriteFileBytes(Src(u"Docs/sub/b.txt"_s), "bee");
        const QByteArray odd = QFile::encodeName(Src(u"Docs"_s)) + "/caf\xe9"; // by bytes: no text names it
        const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "odd", 3), 3);
        ::close(fd);
        // The target is relative and need not be resolved: cat is later expected to print these
        // five characters, not the content of a.txt.
        ASSERT_EQ(::symlink("a.txt", QFile::encodeName(Src(u"Docs/link"_s)).constData()), 0);
        Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest(), u"--type"_s,
            u"incremental"_s});
        Backup(u"Docs"_s);
        // The size changes along with the content, from 3 to 4 bytes, so the listings can tell the
        // two versions apart.
        WriteFileBytes(Src(u"Docs/a.txt"_s), "two!");
        ASSERT_TRUE(QFile::remove(Src(u"Docs/sub/b.txt"_s)));
        Backup(u"Docs"_s);
    }

    void TearDown() override {
        // By bytes: the temporary home's own clean-up reads names as text.
        for (const QString& folder : {Src(), Dest()})
            LocalRemoveTree(folder);
        CliJobTest::TearDown();
    }

    // The given column of each output line.
    static QStringList Column(const QString& out, int column) {
        // A line with too few columns gives an empty value, which then fails the comparison
        // instead of stopping the test program.
        QStringList values;
        for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
            values.append(line.split(u'\t').value(column));
        return values;
    }
};

TEST_F(CliIndexTest, ListsVersionsFindsAndPrintsWhatThePointsHold) {
    // A folder's entries, folders first; the newest point without --point.
    const CliRun first = Ok({u"ls"_s, u"Docs"_s, u"Docs"_s, u"--point"_s, u"1"_s});
    // A name that is not UTF-8 is printed in an escaped form, with byte E9 as %E9 and /f/ in
    // front. The other paths stay plain.
    EXPECT_EQ(Column(first.out, 4),
              (QStringList{u"Docs/sub"_s, u"Docs/a.txt"_s, u"/f/Docs/caf%E9"_s, u"Docs/link"_s}));
    EXPECT_EQ(Column(first.out, 0), (QStringList{u"d"_s, u"f"_s, u"f"_s, u"l"_s}));
    // Row 1 is a.txt, after the folder, and column 2 is its size: 3 bytes for "one".
    EXPECT_EQ(Column(first.out, 2).value(1), u"3"_s);
    // The folder outlived its only file, so point 2 lists it with success and no lines. Point 1
    // still shows b.txt.
    EXPECT_EQ(Column(Ok({u"ls"_s, u"Docs"_s, u"Docs/sub"_s}).out, 4), QStringList());
    EXPECT_EQ(Column(Ok({u"ls"_s, u"Docs"_s, u"Docs/sub"_s, u"--point"_s, u"1"_s}).out, 4),
              QStringList{u"Docs/sub/b.txt"_s});
    // Without a path the top level is listed, which is the source folder itself.
    EXPECT_EQ(Column(Ok({u"ls"_s, u"Docs"_s}).out, 4), QStringList{u"Docs"_s});

    const QJsonArray json =
        QJsonDocument::fromJson(
            Ok({u"ls"_s, u"Docs"_s, u"Docs/a.txt"_s, u"--latest"_s, u"--json"_s}).out.toUtf8())
            .array();
    ASSERT_EQ(json.size(), 1);
    EXPECT_EQ(json[0].toObject()[u"path"_s].toString(), u"Docs/a.txt"_s);
    EXPECT_EQ(json[0].toObject()[u"size"_s].toInteger(), 4);
    EXPECT_EQ(json[0].toObject()[u"kind"_s].toString(), u"f"_s);

    // One line for each point in which the file changed, oldest first. For sub/b.txt the deletion
    // in point 2 counts as an entry too.
    const CliRun versions = Ok({u"versions"_s, u"Docs"_s, u"Docs/a.txt"_s});
    EXPECT_EQ(Column(versions.out, 0), (QStringList{u"1"_s, u"2"_s}));
    EXPECT_EQ(Column(versions.out, 1), (QStringList{u"added"_s, u"changed"_s}));
    EXPECT_EQ(Column(Ok({u"versions"_s, u"Docs"_s, u"Docs/sub/b.txt"_s}).out, 1),
              (QStringList{u"added"_s, u"deleted"_s}));

    EXPECT_EQ(Column(Ok({u"find"_s, u"Docs"_s, u"*.txt"_s}).out, 4), QStringList{u"Docs/a.txt"_s});
    const CliRun everywhere = Ok({u"find"_s, u"Docs"_s, u"*.txt"_s, u"--all-points"_s});
    // With --all-points the point number comes first and moves the path from column 4 to column 5.
    EXPECT_EQ(Column(everywhere.out, 5), (QStringList{u"Docs/a.txt"_s, u"Docs/sub/b.txt"_s}));
    // A file held by several points appears once, with its newest version: a.txt from point 2, and
    // b.txt from point 1, the last that held it.
    EXPECT_EQ(Column(everywhere.out, 0), (QStringList{u"2"_s, u"1"_s})) << "the point of the version shown";

    EXPECT_EQ(Ok({u"cat"_s, u"Docs"_s, u"Docs/a.txt"_s, u"--point"_s, u"1"_s}).out, u"one"_s);
    EXPECT_EQ(Ok({u"cat"_s, u"Docs"_s, u"Docs/a.txt"_s}).out, u"two!"_s);
    EXPECT_EQ(Ok({u"cat"_s, u"Docs"_s, u"Docs/link"_s}).out, u"a.txt"_s) << "a link's target";
    // The raw byte cannot pass through a QString argument, so this run goes through the shell
    // helper.
    const CliRun odd = RunBytes({"cat", "Docs", "Docs/caf\xe9"});
    EXPECT_EQ(odd.exitCode, 0) << odd.err.toStdString();
    EXPECT_EQ(odd.out, u"odd"_s);
    EXPECT_EQ(Ok({u"cat"_s, u"Docs"_s, u"/f/Docs/caf%E9"_s}).out, u"odd"_s) << "a path as ls prints it";

    // The second reading came from the cache, and reads the same.
    EXPECT_EQ(Ok({u"ls"_s, u"Docs"_s, u"Docs"_s, u"--point"_s, u"1"_s}).out, first.out);
}

TEST_F(CliIndexTest, BadInputSaysWhatIsWrongAndFails) {
    // The exit codes keep the kinds of failure apart: 1 when the job does not hold what was asked
    // for, 2 for an unknown job, 64 for switches that exclude each other. The messages also
    // separate a path no point ever held from one missing only in the chosen point, as with
    // sub/b.txt in point 2.
    const struct {
        QStringList arguments;
        int exitCode;
        QString message;
    } cases[] = {
        {{u"ls"_s, u"Docs"_s, u"Docs/nothing"_s}, 1, u"No restore point of the job holds: Docs/nothing"_s},
        {{u"ls"_s, u"Docs"_s, u"Docs/sub/b.txt"_s}, 1, u"Restore point 2 does not hold: Docs/sub/b.txt"_s},
        {{u"ls"_s, u"Docs"_s, u"--point"_s, u"3"_s},
         1,
         u"There is no restore point 3: the job has restore points 1 to 2."_s},
        {{u"ls"_s, u"Docs"_s, u"--point"_s, u"0"_s}, 1, u"There is no restore point 0"_s},
        {{u"ls"_s, u"Docs"_s, u"--point"_s, u"1"_s, u"--latest"_s},
         64,
         u"--point and --latest exclude each other."_s},
        {{u"find"_s, u"Docs"_s, u"*.doc"_s}, 1, u"Nothing matches: *.doc"_s},
        {{u"find"_s, u"Docs"_s, u"*"_s, u"--all-points"_s, u"--latest"_s}, 64, u"--all-points excludes"_s},
        {{u"versions"_s, u"Docs"_s, u"Docs/nothing"_s},
         1,
         u"No restore point of the job holds: Docs/nothing"_s},
        {{u"cat"_s, u"Docs"_s, u"Docs/sub"_s}, 1, u"This is a folder, not a file: Docs/sub"_s},
        {{u"cat"_s, u"Docs"_s, u"Docs/sub/b.txt"_s}, 1, u"Restore point 2 does not hold: Docs/sub/b.txt"_s},
        {{u"cat"_s, u"Nobody"_s, u"Docs/a.txt"_s}, 2, u"Nobody"_s},
    };
    for (const auto& item : cases) {
        // Run is used because Ok would record each of these expected failures as an error.
        const CliRun run = Run(item.arguments);
        EXPECT_EQ(run.exitCode, item.exitCode) << item.arguments.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(item.message)) << item.arguments.join(u' ').toStdString() << "\n"
                                                    << run.err.toStdString();
        // Errors go to the error output alone, so a caller that pipes cat or ls never takes a
        // message for content.
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
}

} // namespace
} // namespace morvane
