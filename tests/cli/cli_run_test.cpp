// The real morvane-cli creating, backing up, restoring, importing and removing jobs on real folders.

#include "cli/cli_job_fixture.h"
#include "core/jobs_catalogue.h"
#include "formats/text_file.h"
#include "jobs/job.h"
#include "jobs/job_file.h"
#include "platform/file_names.h"
#include "platform/program_state.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::CliRun;
using Tree = QMap<QString, QByteArray>;
using testing::TreeContents;
using testing::WriteFileBytes;

// Takes jobs through their whole life as a user would: commands run as separate processes, and the
// results are read from exit codes, printed text, job files and the folders on disk. Most tests
// write sources, make a job with `new`, back it up and then compare a restored tree with a
// snapshot of the source taken at the time of that backup. Failures are provoked from outside, by
// damaged files, changed modes, resource limits or signals, and each is checked for both its
// message and what it left behind. Steps within a test build on one another, so the expected
// numbers of points, jobs and lines depend on their order.
class CliRunTest : public testing::CliJobTest {};

TEST_F(CliRunTest, NewStoresTheSourcesAndSettingsAsGiven) {
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a");
    WriteFileBytes(Src(u"notes.txt"_s), "n");
    // The options are given in untidy but acceptable forms, such as blank and mixed-case
    // extensions, to show what is tidied before it is stored.
    const CliRun run = Run({u"new"_s,
                            u"Docs"_s,
                            u"--source"_s,
                            Src(u"Docs"_s),
                            u"--source"_s,
                            Src(u"notes.txt"_s),
                            u"--dest"_s,
                            u"//server/share/backups"_s,
                            u"--type"_s,
                            u"full"_s,
                            u"--full-every"_s,
                            u"3"_s,
                            u"--keep"_s,
                            u"2"_s,
                            u"--prune-before"_s,
                            u"--exclude"_s,
                            u" ;TMP;Bak;"_s,
                            u"--user"_s,
                            u"ann"_s,
                            u"--password-stdin"_s},
                           "s3cret\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(u"Created new job: \"Docs\"."_s));
    const QJsonObject job = Show(u"Docs"_s);
    const QJsonObject sources = job[u"Settings"_s][u"Sources"_s].toObject();
    const QJsonObject backup = job[u"Settings"_s][u"Backup"_s].toObject();
    EXPECT_EQ(sources[u"List"_s].toVariant().toStringList(),
              (QStringList{Src(u"Docs/*"_s), Src(u"notes.txt"_s)}));
    EXPECT_EQ(sources[u"FilterType"_s].toString(), u"ftExclude");
    // " ;TMP;Bak;" loses its blank first part and its empty last one, and the rest is put in lower
    // case, which leaves "tmp;bak".
    EXPECT_EQ(sources[u"Extensions"_s].toString(), u"tmp;bak");
    EXPECT_EQ(backup[u"BackupType"_s].toString(), u"btFull");
    EXPECT_EQ(backup[u"PerformFullBackup_EveryCopies"_s].toInt(), 3);
    EXPECT_EQ(backup[u"NumberFullCopiesToKeep"_s].toInt(), 2);
    EXPECT_TRUE(backup[u"RemoveOldBackupsBeforeStartingNewBackup"_s].toBool());
    // The leading "//" of the destination makes it a network one; the plain local folder used for
    // the second job below gives the other type.
    EXPECT_EQ(job[u"DestinationType"_s].toString(), u"dtNetwork");
    EXPECT_EQ(job[u"Destination_NetworkUsername"_s].toString(), u"ann");
    // The output says that a password is set and does not show it, so this check cannot tell
    // whether the right one was stored.
    EXPECT_EQ(job[u"Destination_NetworkPassword"_s].toString(), u"set");

    // A job made with the least that `new` accepts shows the defaults: incremental copies and no
    // filter.
    Ok({u"new"_s, u"Plain"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest()});
    const QJsonObject plain = Show(u"Plain"_s);
    EXPECT_EQ(plain[u"Settings"_s][u"Backup"_s][u"BackupType"_s].toString(), u"btInc");
    EXPECT_EQ(plain[u"Settings"_s][u"Sources"_s][u"FilterType"_s].toString(), u"ftNoFilters");
    EXPECT_EQ(plain[u"DestinationType"_s].toString(), u"dtExternalDevice");
    EXPECT_EQ(Ok({u"list"_s}).out.count(u'\n'), 2);
}

// The password on the standard input is taken as the bytes it is: those that are not UTF-8 are kept
// (as the lossless mapping of file names holds them) and reach the share as they came.
TEST_F(CliRunTest, ThePasswordOnTheStandardInputKeepsEveryByteAndIsNeverEmpty) {
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a");
    // The password ends at the first line break, and a carriage return before it is dropped:
    // "s3cret\r\nnext line\n" gives "s3cret". Input that ends without a line break is taken whole,
    // as the third case shows. A lone line break and no input at all both count as empty.
    const struct {
        QByteArray input;
        int exitCode;
        QByteArray stored; // the password's bytes in the job file
    } cases[] = {
        {"caf\xe9\n", 0, "caf\xe9"},
        {"s3cret\r\nnext line\n", 0, "s3cret"},
        {"p\xc3\xa4ss \xff\xfe", 0, "p\xc3\xa4ss \xff\xfe"},
        {"\n", 64, ""},
        {"", 64, ""},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        // Each case gets its own job name, "Job 1" to "Job 5", so an earlier job cannot make a
        // later `new` fail as a duplicate.
        const QString name = u"Job "_s + QString::number(++number);
        const CliRun run = Run({u"new"_s, name, u"--source"_s, Src(u"Docs"_s), u"--dest"_s,
                                u"//server/share/backups"_s, u"--user"_s, u"ann"_s, u"--password-stdin"_s},
                               c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        const QString jobFile = LocalJobFilePath(AppDir(), name);
        if (c.exitCode != 0) {
            EXPECT_TRUE(run.err.contains(u"The password given on the standard input is empty."_s))
                << run.err.toStdString();
            // The refusal has to come before anything is saved, so no job file may exist for the
            // two empty inputs.
            EXPECT_FALSE(QFileInfo::exists(jobFile));
            continue;
        }
        // The job file is loaded directly, since the program's own output hides the password.
        // Comparing bytes rather than text matters because "caf\xe9" is not valid UTF-8.
        TJob_FilesAndFolders job(name);
        ASSERT_TRUE(job.LoadLocalJobFile(jobFile));
        EXPECT_EQ(NameToBytes(job.Settings.NetworkPassword), c.stored);
    }
}

// At a terminal the password is asked for and what is typed is not shown.
TEST_F(CliRunTest, APasswordTypedAtATerminalIsNotShown) {
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a");
    // The prompt text comes before the typed answer in the arguments. What the terminal shows is
    // collected in `out`, so an echoed password would appear there.
    const CliRun run =
        RunOnTerminal({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s,
                       u"//server/share/backups"_s, u"--user"_s, u"ann"_s, u"--password-stdin"_s},
                      "Password:", "Typed-S3cret\n");
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(u"Typed-S3cret"_s)) << run.out.toStdString();
    // That nothing was shown is not enough: the stored value proves that the typed line was read,
    // and without its line break.
    TJob_FilesAndFolders job(u"Docs"_s);
    ASSERT_TRUE(job.LoadLocalJobFile(LocalJobFilePath(AppDir(), u"Docs"_s)));
    EXPECT_EQ(job.Settings.NetworkPassword, u"Typed-S3cret");
}

// Paths on the command line are bytes: one that is not UTF-8 names the file it names.
TEST_F(CliRunTest, APathThatIsNotUtf8ReachesTheJobAsItIs) {
    // The folder is made with the system call and a raw byte name, so no text conversion can
    // change the 0xE9 byte on the way.
    const QByteArray folder = QFile::encodeName(Src()) + "/caf\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    WriteFileBytes(NameFromBytes(QByteArray(folder + "/a.txt")), "a");
    // The arguments are passed as bytes for the same reason.
    const CliRun run = RunBytes({"new", "Docs", "--source", folder, "--dest", QFile::encodeName(Dest())});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    TJob_FilesAndFolders job(u"Docs"_s);
    ASSERT_TRUE(job.LoadLocalJobFile(LocalJobFilePath(AppDir(), u"Docs"_s)));
    ASSERT_EQ(job.Specific.Sources.List.size(), 1);
    EXPECT_EQ(NameToBytes(job.Specific.Sources.List[0]), folder + "/*");

    // The job's backup, moved to a folder whose name is not UTF-8, is imported from there.
    Backup(u"Docs"_s);
    // The job is removed so that its name is free for the import; its backups stay on the storage
    // because --with-backups is not given.
    Ok({u"remove"_s, u"Docs"_s});
    const QByteArray moved = QFile::encodeName(HomePath(QString())) + "/disk \xe9";
    ASSERT_EQ(::rename(QFile::encodeName(Dest()).constData(), moved.constData()), 0);
    const CliRun imported = RunBytes({"import", QByteArray(moved + "/Docs.bmj"), "--yes"});
    EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    EXPECT_TRUE(imported.out.contains(u"Job is open: \"Docs\"."_s)) << imported.out.toStdString();
}

// A backup moved to another disk is imported where it is now: its points are read there and the next
// backup goes on with its chain there, not at the place the job file names.
TEST_F(CliRunTest, AnImportedJobBacksUpWhereItsStorageCopyWasFound) {
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a");
    Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest(), u"--type"_s,
        u"incremental"_s});
    Backup(u"Docs"_s);
    // Removing the job frees the name "Docs" and drops the local job file, so the import has to
    // learn everything from the storage copy.
    Ok({u"remove"_s, u"Docs"_s});
    const QString moved = HomePath(u"other disk"_s);
    // The whole destination folder is renamed, so the path written in the job's storage copy no
    // longer leads to the backups.
    ASSERT_TRUE(QDir().rename(Dest(), moved));
    const CliRun imported = Ok({u"import"_s, moved + u"/Docs.bmj"_s, u"--yes"_s});
    EXPECT_TRUE(imported.out.contains(u"Destination: "_s + moved)) << imported.out.toStdString();
    // The destination is taken from where the imported file lies. If the recorded path were kept,
    // the single point checked next would not be found.
    EXPECT_EQ(Show(u"Docs"_s)[u"DestinationPath"_s].toString(), moved);
    EXPECT_EQ(Ok({u"points"_s, u"Docs"_s}).out.count(u'\n'), 1);
    WriteFileBytes(Src(u"Docs/b.txt"_s), "b");
    Backup(u"Docs"_s);
    EXPECT_EQ(Ok({u"points"_s, u"Docs"_s}).out.count(u'\n'), 2) << "the chain goes on where it was moved to";
    EXPECT_EQ(TreeContents(Dest()).keys(), QStringList()) << "nothing went to the old place";
}

TEST_F(CliRunTest, NewRefusesWhatTheJobEditorRefuses) {
    // The two sources have the same last name apart from letter case, "Docs" and "docs". They lie
    // under different parents, so both can exist, yet inside one backup their names would meet.
    WriteFileBytes(Src(u"A/Docs/a.txt"_s), "a");
    WriteFileBytes(Src(u"B/docs/b.txt"_s), "b");
    Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"A/Docs"_s), u"--dest"_s, Dest()});
    struct Case {
        QStringList arguments;
        int exitCode;
        QString message;
    };
    const QStringList dest = {u"--dest"_s, Dest()};
    const QStringList source = {u"--source"_s, Src(u"A/Docs"_s)};
    // Exit code 1 is given for values that are refused, such as a name or a missing source, and 64
    // for a command line that makes no sense. The name " docs " collides with "Docs", so spaces at
    // the ends and letter case are ignored in the comparison, while the message repeats the name
    // as typed. The last case lacks a destination as well, but the unknown option is what gets
    // reported.
    const Case cases[] = {
        {QStringList{u"a<b"_s} + source + dest, 1,
         u"The following symbols are not allowed in the title:\n\n<>:\"/\\|?*"_s},
        {QStringList{u" docs "_s} + source + dest, 1,
         u"Job \" docs \" already exists. Please specify another name."_s},
        // Every file the job needs is named after it: the name leaves room for what is added to it.
        {QStringList{QString(201, u'n')} + source + dest, 1,
         u"The name is too long. A job name may have at most 200 bytes"_s},
        {QStringList{u"Two"_s} + source + QStringList{u"--source"_s, Src(u"B/docs"_s)} + dest, 1,
         u"Among the items there are files or folders having the same name"_s},
        {QStringList{u"Two"_s} + source + QStringList{u"--include"_s, u"txt;.doc"_s} + dest, 1,
         u"Characters * . , \\ / are not allowed."_s},
        {QStringList{u"Two"_s} + source + QStringList{u"--include"_s, u";"_s} + dest, 1,
         u"Please specify extensions separated by ;\nExample: txt;doc;pdf"_s},
        {QStringList{u"Two"_s} + QStringList{u"--source"_s, Src(u"missing"_s)} + dest, 1,
         u"The source does not exist"_s},
        {QStringList{u"Two"_s} + source + QStringList{u"--include"_s, u"a"_s, u"--exclude"_s, u"b"_s} + dest,
         64, u"--include and --exclude exclude each other."_s},
        {QStringList{u"Two"_s} + source + QStringList{u"--type"_s, u"differential"_s} + dest, 64,
         u"--type is mirror, full or incremental."_s},
        {QStringList{u"Two"_s} + source + QStringList{u"--keep"_s, u"-1"_s} + dest, 64,
         u"--keep takes a number"_s},
        {QStringList{u"Two"_s} + source, 64, u"new needs at least one --source and a --dest."_s},
        {QStringList{u"Two"_s} + source + QStringList{u"--colour"_s, u"red"_s}, 64,
         u"Unknown option: --colour"_s},
    };
    for (const Case& c : cases) {
        const CliRun run = Run(QStringList{u"new"_s} + c.arguments);
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    }
    // One line is left for the job made at the start, so none of the refused calls added a job.
    EXPECT_EQ(Ok({u"list"_s}).out.count(u'\n'), 1);
}

// The closing line counts the user's files and their size, and the progress names only the user's
// files: the run's own lists and job copy are no part of either.
TEST_F(CliRunTest, TotalsAndProgressAreAboutTheUsersFiles) {
    WriteFileBytes(Src(u"Docs/a.txt"_s), QByteArray(1000, 'a'));
    WriteFileBytes(Src(u"Docs/b.txt"_s), QByteArray(1000, 'b'));
    // The sizes are chosen for the rounding: 1000 + 1000 + 1048 = 3048 bytes, and 3048 / 1024 =
    // 2.977, shown as 2.98 KB. Counting any of the run's own files would change the count of 3,
    // and usually the size as well.
    WriteFileBytes(Src(u"Docs/Sub/c.txt"_s), QByteArray(1048, 'c'));
    Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest()});
    const CliRun run = Ok({u"backup"_s, u"Docs"_s});
    EXPECT_TRUE(run.out.contains(u"Files copied: 3. Total size of the files: 2.98 KB\n"_s))
        << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(u".qkl"_s)) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(u".bmj"_s)) << run.out.toStdString();
}

TEST_F(CliRunTest, AChainOfFullAndIncrementalCopiesRestoresEachPoint) {
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a1");
    WriteFileBytes(Src(u"Docs/b.txt"_s), "b1");
    WriteFileBytes(Src(u"Docs/Sub/c.txt"_s), "c1");
    // No --type is given, so the copies are incremental by default, and --full-every 2 makes a
    // full one after two increments. Five runs therefore give full, incremental, incremental,
    // full, incremental.
    Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest(), u"--full-every"_s, u"2"_s});
    // Each snapshot is taken right after its backup and before the next change, so `states[i]` is
    // what point i + 1 must restore to.
    QList<Tree> states;
    Backup(u"Docs"_s); // A: full
    states.append(TreeContents(Src()));
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a2 changed");
    Backup(u"Docs"_s); // B: incremental
    states.append(TreeContents(Src()));
    // Deletions are part of the chain: point 3 must come back without "a.txt" and "Sub", although
    // the full copy it builds on still holds them.
    ASSERT_TRUE(QFile::remove(Src(u"Docs/a.txt"_s)));
    ASSERT_TRUE(QDir(Src(u"Docs/Sub"_s)).removeRecursively());
    Backup(u"Docs"_s); // C: incremental
    states.append(TreeContents(Src()));
    WriteFileBytes(Src(u"Docs/d.txt"_s), "d");
    Backup(u"Docs"_s); // D: full again after two increments
    states.append(TreeContents(Src()));
    WriteFileBytes(Src(u"Docs/b.txt"_s), "b2 changed");
    Backup(u"Docs"_s); // E: incremental
    states.append(TreeContents(Src()));

    const QStringList points = Ok({u"points"_s, u"Docs"_s}).out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(points.size(), 5);
    // The order is from the oldest point to the newest, the same order in which --point counts
    // from 1.
    const char* const kinds[] = {"(Full)", "(Incremental)", "(Incremental)", "(Full)", "(Incremental)"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(points[i].startsWith(QString::number(i + 1) + u'\t')) << points[i].toStdString();
        EXPECT_TRUE(points[i].endsWith(QString::fromLatin1(kinds[i]))) << points[i].toStdString();
        EXPECT_FALSE(points[i].contains(u';'));
    }
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        // The output is emptied for each point; otherwise files of an earlier point, such as the
        // deleted "a.txt", would remain and spoil the comparison.
        FreshOutput();
        const CliRun run =
            Run({u"restore"_s, u"Docs"_s, u"--to"_s, Out(), u"--point"_s, QString::number(i + 1)});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(u"Restore job \"Docs\" is finished."_s)) << run.out.toStdString();
        EXPECT_EQ(TreeContents(Out()), states[i]);
    }
    FreshOutput();
    Ok({u"restore"_s, u"Docs"_s, u"--to"_s, Out(), u"--latest"_s});
    // The latest point is the fifth run, an increment on the second full copy, so it is compared
    // with `states[4]`.
    EXPECT_EQ(TreeContents(Out()), states[4]);

    const QStringList history = Ok({u"history"_s, u"Docs"_s}).out.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(history.last().endsWith(u": Restore job is finished."_s)) << history.last().toStdString();
    const QString log = Ok({u"log"_s, u"Docs"_s}).out;
    EXPECT_TRUE(log.contains(u"Restore job \"Docs\" is finished."_s)) << log.toStdString();
}

// A stack limit larger than the address space leaves the program no thread beyond its first one.
CliRun RunWithoutThreads(const QStringList& arguments) {
    QProcess process;
    // The modifier runs in the child between fork and exec, so the limit holds for the started
    // program and not for the test process.
    process.setChildProcessModifier([] {
        // The C library takes the default size of a new thread's stack from this limit.
        // 200,000,000 * 1024 is about 205 * 10^12 bytes, more than the roughly 141 * 10^12 of the
        // usual 47-bit user address space, so the stack cannot be mapped. The `rlim_t` conversion
        // comes first because the product does not fit an `int`.
        const rlimit huge{rlim_t{200'000'000} * 1024, RLIM_INFINITY};
        ::setrlimit(RLIMIT_STACK, &huge);
    });
    process.start(QStringLiteral(MORVANE_CLI_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    // The program has to report the refusal and exit by itself; ending on a signal would count as
    // a crash here.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST_F(CliRunTest, WithoutThreadsBackupAndRestoreFailWithTheReason) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_STACK, &limit), 0);
    // The helper asks for an unlimited hard limit. An ordinary process may not raise its hard
    // limit, so the call can be relied on just where that limit is unlimited already.
    if (limit.rlim_max != RLIM_INFINITY)
        GTEST_SKIP() << "the stack limit cannot be raised here";
    const QString noThread =
        u"The system refused to start another thread. Close some programs and try again."_s;
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a");
    Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest()});

    // A backup reports the reason on its standard output, as part of the run, while the restore
    // further down reports it on standard error. Both end with exit code 2.
    const CliRun backup = RunWithoutThreads({u"backup"_s, u"Docs"_s});
    EXPECT_EQ(backup.exitCode, 2) << backup.err.toStdString();
    EXPECT_TRUE(backup.out.contains(u"Error occured in job \"Docs\": "_s + noThread))
        << backup.out.toStdString();
    // A run that never got going still leaves an entry in the history and a log with the reason.
    EXPECT_TRUE(Ok({u"history"_s, u"Docs"_s}).out.trimmed().endsWith(u"Backup job could not start."_s));
    EXPECT_TRUE(Ok({u"log"_s, u"Docs"_s}).out.contains(u"ERROR: The backup could not start: "_s + noThread));
    EXPECT_TRUE(QDir(Dest(u"Docs"_s)).isEmpty());

    // This backup runs without the limit and gives the restore a point, so that the missing thread
    // is the one reason left for it to fail.
    Backup(u"Docs"_s);
    FreshOutput();
    const CliRun restore = RunWithoutThreads({u"restore"_s, u"Docs"_s, u"--to"_s, Out(), u"--latest"_s});
    EXPECT_EQ(restore.exitCode, 2);
    EXPECT_TRUE(restore.err.contains(noThread)) << restore.err.toStdString();
    EXPECT_TRUE(TreeContents(Out()).isEmpty());
}

TEST_F(CliRunTest, RestoreRefusesListEntriesThatLeaveTheOutputFolder) {
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a");
    // This file lies outside the output folder under the name the added entries point to. Its
    // unchanged content at the end shows that nothing was written over it.
    WriteFileBytes(HomePath(u"x"_s), "outside, must stay");
    Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest()});
    Backup(u"Docs"_s);
    const QString point = Dest(u"Docs/"_s + PointFolders(u"Docs"_s).first());
    WriteFileBytes(point + u"/x"_s, "hostile");
    // The real list is read first and extended, so the genuine entry "a.txt" stays in it and the
    // restore has something proper to do beside the entries it must skip.
    QStringList files = SplitTextLines(testing::ReadFileBytes(point + u"/_rf.qkl"_s));
    files << u"../x"_s << u"/etc/x"_s;
    ASSERT_TRUE(WriteTextFileLines(point + u"/_rf.qkl"_s, files));
    ASSERT_TRUE(WriteTextFileLines(point + u"/_rrf.qkl"_s, {u"../../x"_s}));

    const CliRun run = Run({u"restore"_s, u"Docs"_s, u"--to"_s, Out(), u"--latest"_s});
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(u"Restore job \"Docs\" is finished with errors."_s));
    // Skipping is per entry: "Docs/a.txt" still comes back, and the run ends with exit code 1 and
    // errors instead of stopping at the first bad entry.
    EXPECT_EQ(TreeContents(Out()), (Tree{{u"Docs/a.txt"_s, "a"}}));
    EXPECT_EQ(testing::ReadFileBytes(HomePath(u"x"_s)), "outside, must stay");
    const QString log = Ok({u"log"_s, u"Docs"_s}).out;
    // The entries cover one step up, an absolute path and two steps up, spread over two lists, and
    // each must be named in the log.
    for (const QString& entry : {u"../x"_s, u"/etc/x"_s, u"../../x"_s})
        EXPECT_TRUE(
            log.contains(u"ERROR: The entry leads outside the output folder and is skipped: "_s + entry))
            << log.toStdString();
}

TEST_F(CliRunTest, MirrorRestoresItsLastRunAndRefusesWhenUnfinished) {
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a");
    WriteFileBytes(Src(u"Docs/Sub/c.txt"_s), "c");
    Ok({u"new"_s, u"Mirror"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest(), u"--type"_s, u"mirror"_s});
    Backup(u"Mirror"_s);
    // A mirror has one state and no numbered points, so the listing is the single word, and the
    // restore below needs neither --point nor --latest.
    EXPECT_EQ(Ok({u"points"_s, u"Mirror"_s}).out, u"mirror\n");
    Ok({u"restore"_s, u"Mirror"_s, u"--to"_s, Out()});
    EXPECT_EQ(TreeContents(Out()), TreeContents(Src()));

    FreshOutput();
    // A start flag left in the backup folder marks a run that did not finish. Writing it by hand
    // imitates that without having to stop a real run at the right moment.
    WriteFileBytes(Dest(u"Mirror/_startflag.qkl"_s), "\xEF\xBB\xBF");
    const CliRun run = Run({u"restore"_s, u"Mirror"_s, u"--to"_s, Out()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(
        run.err.contains(u"Last backup job was cancelled, so Morvane Backup is not able to restore your "
                         u"files. Please copy the backup folder \"Mirror\" from the storage manually."_s))
        << run.err.toStdString();
    // The refusal comes before any copying, so the output emptied above stays empty.
    EXPECT_TRUE(TreeContents(Out()).isEmpty());
}

TEST_F(CliRunTest, ImportAndRemoveFollowTheJobCommands) {
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a");
    Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest(), u"--keep"_s, u"4"_s});
    Backup(u"Docs"_s);
    const QString copy = Dest(u"Docs.bmj"_s);

    // The job still exists, and that is reported ahead of the question of --yes, which is missing
    // here too.
    CliRun run = Run({u"import"_s, copy});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(u"Job \"Docs\" already exists."_s)) << run.err.toStdString();

    // Removing the job without its backups prepares the import: the name is free again and the
    // storage copy is still there to be read.
    run = Ok({u"remove"_s, u"Docs"_s});
    EXPECT_TRUE(run.out.contains(u"Job is removed."_s));
    EXPECT_TRUE(QFile::exists(copy)) << "without --with-backups the storage stays";
    EXPECT_FALSE(QFile::exists(AppDir() + u"/Docs.qkd"_s));

    // Nothing is added before the user has seen the sources and the destination.
    run = Run({u"import"_s, copy});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains(u"Sources:\n  "_s + Src(u"Docs"_s) + u"\nDestination: "_s + Dest()))
        << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(u"import it again with --yes"_s)) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(AppDir() + u"/Docs.qkd"_s));

    run = Ok({u"import"_s, copy, u"--yes"_s});
    EXPECT_TRUE(run.out.contains(u"Job is open: \"Docs\"."_s));
    const QJsonObject imported = Show(u"Docs"_s);
    // The value 4 given to --keep was lost with the local job file, so it can have come back just
    // from the storage copy.
    EXPECT_EQ(imported[u"Settings"_s][u"Backup"_s][u"NumberFullCopiesToKeep"_s].toInt(), 4);
    // The imported job is expected with its scheduling disabled, so it does not begin to run by
    // itself.
    EXPECT_EQ(imported[u"SchedulingSettings"_s][u"SchedulingType"_s].toString(), u"stDisabled");
    EXPECT_EQ(Ok({u"points"_s, u"Docs"_s}).out.count(u'\n'), 1);

    struct Case {
        QStringList arguments;
        int exitCode;
        QString message;
    };
    WriteFileBytes(Dest(u"broken.bmj"_s), "not a job");
    // No file " lead.bmj" is ever written, yet the message is about its name and not about opening
    // it, so the name is judged first. A path without the .bmj ending is a usage error with code
    // 64, whatever the file holds.
    const Case failures[] = {
        {{u"import"_s, Dest(u"missing.bmj"_s)}, 1, u"Unable to open the job file from the backup storage."_s},
        {{u"import"_s, Dest(u"broken.bmj"_s)}, 1, u"Unable to open the job file from the backup storage."_s},
        {{u"import"_s, Src(u"Docs/a.txt"_s)}, 64, u"import takes the path of a job's storage copy (.bmj)."_s},
        {{u"import"_s, Dest(u" lead.bmj"_s), u"--yes"_s},
         1,
         u"The job name \" lead\" begins or ends with a space."_s},
        {{u"remove"_s, u"Nope"_s}, 2, u"Job \"Nope\" is not found."_s},
    };
    for (const Case& c : failures) {
        const CliRun failed = Run(c.arguments);
        EXPECT_EQ(failed.exitCode, c.exitCode) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(failed.err.contains(c.message)) << failed.err.toStdString();
    }
    // The failed import of the unreadable file must not leave a local job file named after it.
    EXPECT_FALSE(QFile::exists(AppDir() + u"/broken.qkd"_s));

    // This has to come last, as it deletes the storage copy that the steps before it import from.
    // Afterwards the copy, the backup folder and the job itself are gone.
    run = Ok({u"remove"_s, u"Docs"_s, u"--with-backups"_s});
    EXPECT_TRUE(
        run.out.contains(u"The backup folder has been removed successfully on the storage device."_s));
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_FALSE(QDir(Dest(u"Docs"_s)).exists());
    EXPECT_TRUE(Ok({u"list"_s}).out.isEmpty());
}

// A storage copy of the job that cannot be read (one bit flipped, cut short, gone) no longer locks the
// user out: points, restore and backup fall back to the previous copy beside it, or with that one
// unreadable too rebuild the points from the run folders' lists, and say so. The next backup continues
// the chain with a full copy and writes a readable storage copy again.
TEST_F(CliRunTest, AnUnreadableJobCopyFallsBackToItsPreviousCopyThenToTheRunFolders) {
    // The two messages tell the user which fallback was taken. Each is completed with a path: the
    // previous copy's in the first case, the job's backup folder in the second.
    const QString previousUsed =
        u"The job file on the storage cannot be read, so its previous copy is used: "_s;
    const QString rebuilt =
        u"The job file on the storage and its previous copy cannot be read, so the restore "
        u"points were rebuilt from the backup folders: "_s;
    // A new job name for each pass of the two loops keeps the damaged files and backup folders of
    // one pass out of the next.
    int number = 0;
    for (const testing::FileDamage damage : testing::EveryFileDamage) {
        for (const bool both : {false, true}) {
            SCOPED_TRACE(testing::FileDamageName(damage));
            SCOPED_TRACE(both ? "both copies" : "the storage copy");
            const QString job = u"Job"_s + QString::number(++number);
            const QString copy = Dest(job + u".bmj"_s);
            // With one copy damaged the message must name the previous copy, and with both damaged
            // the backup folder.
            const QString said =
                both ? QString(rebuilt + Dest(job)) : QString(previousUsed + copy + u".previous"_s);
            // Three runs: a full copy, then a changed and an added file, then a removed folder.
            QList<Tree> trees;
            WriteFileBytes(Src(job + u"/a.txt"_s), "a1");
            WriteFileBytes(Src(job + u"/Sub/b.txt"_s), "b1");
            Ok({u"new"_s, job, u"--source"_s, Src(job), u"--dest"_s, Dest(), u"--type"_s, u"incremental"_s});
            Ok({u"backup"_s, job});
            trees << TreeContents(Src());
            WriteFileBytes(Src(job + u"/a.txt"_s), "a2");
            WriteFileBytes(Src(job + u"/c.txt"_s), "c1");
            Ok({u"backup"_s, job});
            trees << TreeContents(Src());
            ASSERT_TRUE(QDir(Src(job + u"/Sub"_s)).removeRecursively());
            Ok({u"backup"_s, job});
            trees << TreeContents(Src());
            testing::DamageFile(copy, damage);
            // The previous copy gets the same damage as the storage copy, which leaves the run
            // folders as the source of the points.
            if (both)
                testing::DamageFile(copy + u".previous"_s, damage);

            // What the points and each restore say: `whatIsSaid`, or with nothing to say no word of damage.
            const auto expectSaid = [](const QString& output, const QString& whatIsSaid) {
                // The empty case is checked as well, so that a warning that goes on after the
                // damage is repaired makes the test fail.
                if (whatIsSaid.isEmpty())
                    EXPECT_FALSE(output.contains(u"cannot be read"_s)) << output.toStdString();
                else
                    EXPECT_TRUE(output.contains(whatIsSaid)) << output.toStdString();
            };
            // `trees` is captured by reference, so the same check expects three points at the
            // first call and four after the next backup is appended. Points count from 1 and the
            // list from 0, hence `point - 1`.
            const auto expectPointsRestore = [&](const QString& whatIsSaid) {
                const CliRun points = Ok({u"points"_s, job});
                EXPECT_EQ(points.out.count(u'\n'), trees.size()) << points.out.toStdString();
                // The listing gives its warning on standard error, which keeps the lines counted
                // above to the points alone; a restore gives it on standard output.
                expectSaid(points.err, whatIsSaid);
                for (qsizetype point = 1; point <= trees.size(); ++point) {
                    SCOPED_TRACE(point);
                    FreshOutput();
                    const CliRun restore =
                        Ok({u"restore"_s, job, u"--to"_s, Out(), u"--point"_s, QString::number(point)});
                    EXPECT_EQ(TreeContents(Out()), trees[point - 1]);
                    expectSaid(restore.out, whatIsSaid);
                }
            };
            expectPointsRestore(said);

            // The added file makes the new point differ from the third one, so the two cannot be
            // confused when they are restored.
            WriteFileBytes(Src(job + u"/d.txt"_s), "d1");
            const CliRun backup = Ok({u"backup"_s, job});
            EXPECT_TRUE(backup.out.contains(said)) << backup.out.toStdString();
            EXPECT_TRUE(backup.out.contains(u"\" is finished with warnings. Files copied: 3."_s))
                << "a full copy of a.txt, c.txt and d.txt\n"
                << backup.out.toStdString();
            trees << TreeContents(Src());
            // One full copy is from the first run and one from the run after the damage. An
            // incremental run there would leave the count at 1.
            EXPECT_EQ(PointFolders(job).filter(u"(Full)"_s).size(), 2);
            expectPointsRestore(QString());
            // The snapshots cover the whole source folder, not just this job's part. Files left
            // from this pass would be in the next pass's `trees` but not in what its job restores.
            ASSERT_TRUE(QDir(Src(job)).removeRecursively());
        }
    }
}

// The previous copy beside a storage copy goes wherever its job's storage goes, stands in for it on
// import, and is never taken for a job of its own.
TEST_F(CliRunTest, ThePreviousJobCopyGoesWithItsJobAndIsNoJobItself) {
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a1");
    Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest()});
    Ok({u"backup"_s, u"Docs"_s});
    EXPECT_FALSE(QFile::exists(Dest(u"Docs.bmj.previous"_s))) << "a first run replaces nothing";
    // The second run replaces the storage copy, and that is what creates the previous copy the
    // rest of the test needs.
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a2");
    Ok({u"backup"_s, u"Docs"_s});
    ASSERT_TRUE(QFile::exists(Dest(u"Docs.bmj.previous"_s)));

    // Pointing the import at the previous copy itself is a usage error, and the list still holds
    // one job afterwards.
    CliRun run = Run({u"import"_s, Dest(u"Docs.bmj.previous"_s), u"--yes"_s});
    EXPECT_EQ(run.exitCode, 64) << run.err.toStdString();
    EXPECT_EQ(Ok({u"list"_s}).out.count(u'\n'), 1);

    run = Ok({u"rename"_s, u"Docs"_s, u"Papers"_s});
    EXPECT_TRUE(run.out.contains(u"Renamed: "_s + Dest(u"Docs.bmj.previous"_s) + u" -> "_s +
                                 Dest(u"Papers.bmj.previous"_s)))
        << run.out.toStdString();
    EXPECT_FALSE(QFile::exists(Dest(u"Docs.bmj.previous"_s)));
    ASSERT_TRUE(QFile::exists(Dest(u"Papers.bmj.previous"_s)));

    // Imported through the previous copy when the storage copy cannot be read.
    Ok({u"remove"_s, u"Papers"_s});
    // The damage comes after the rename, so the import also shows that the previous copy is found
    // under the new name.
    testing::DamageFile(Dest(u"Papers.bmj"_s), testing::FileDamage::FlipBit);
    run = Ok({u"import"_s, Dest(u"Papers.bmj"_s), u"--yes"_s});
    EXPECT_TRUE(run.out.contains(u"Job is open: \"Papers\"."_s)) << run.out.toStdString();
    EXPECT_TRUE(
        run.out.contains(u"The job file on the storage cannot be read, so its previous copy is used: "_s +
                         Dest(u"Papers.bmj.previous"_s)))
        << run.out.toStdString();
    // Both runs are listed, so falling back to the previous copy has not cost the newer point.
    EXPECT_EQ(Ok({u"points"_s, u"Papers"_s}).out.count(u'\n'), 2);

    Ok({u"remove"_s, u"Papers"_s, u"--with-backups"_s});
    // Hidden entries are included, so a previous copy or a passing file left behind on the storage
    // would show up.
    EXPECT_EQ(QDir(Dest()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

TEST_F(CliRunTest, EveryCommandSaysWhyItFails) {
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a");
    Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest()});
    struct Case {
        QStringList arguments;
        int exitCode;
        QString message;
    };
    // These cases run before the first backup on purpose: "no run logs" and the missing storage
    // copy hold just for a job that has never run. Code 2 covers an unknown job and a missing
    // output folder, 1 a job with nothing to show yet, and 64 a wrong command line.
    const Case cases[] = {
        {{u"backup"_s, u"Nope"_s}, 2, u"Job \"Nope\" is not found."_s},
        {{u"points"_s, u"Nope"_s}, 2, u"Job \"Nope\" is not found."_s},
        {{u"history"_s, u"Nope"_s}, 2, u"Job \"Nope\" is not found."_s},
        {{u"log"_s, u"Docs"_s}, 1, u"The job has no run logs."_s},
        {{u"points"_s, u"Docs"_s},
         1,
         u"Unable to copy the job file \"Docs.bmj\" from the backup directory."_s},
        {{u"restore"_s, u"Docs"_s}, 64, u"restore needs --to DIR."_s},
        {{u"restore"_s, u"Docs"_s, u"--to"_s, Out(), u"--point"_s, u"x"_s},
         64,
         u"--point takes the number"_s},
        {{u"restore"_s, u"Docs"_s, u"--to"_s, Out(u"missing"_s), u"--latest"_s},
         2,
         u"The output folder does not exist"_s},
        {{u"backup"_s}, 64, u"backup: wrong number of arguments."_s},
    };
    for (const Case& c : cases) {
        const CliRun run = Run(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.message))
            << c.arguments.join(u' ').toStdString() << ": " << run.err.toStdString();
    }

    Backup(u"Docs"_s);
    // There is one point now, so 7 is out of range, and the message gives the valid range as 1 to
    // 1.
    CliRun run = Run({u"restore"_s, u"Docs"_s, u"--to"_s, Out(), u"--point"_s, u"7"_s});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(u"Choose a restore point with --point N (1 to 1) or --latest."_s))
        << run.err.toStdString();
    // A restore refused for its point number is still recorded in the history, as cancelled.
    EXPECT_TRUE(Ok({u"history"_s, u"Docs"_s}).out.trimmed().endsWith(u"Restore is cancelled."_s));
    // The stamp has the right form but belongs to no run, so the answer is that nothing was found,
    // with code 1, and not a usage error.
    run = Run({u"log"_s, u"Docs"_s, u"2001-01-01 00:00:00"_s});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(u"No run log of the job has the stamp 2001-01-01 00:00:00."_s));
}

TEST_F(CliRunTest, AnInterruptCancelsTheBackupAndLetsItClose) {
    // So many files keep the copying busy long enough for the signal to arrive in the middle of
    // it.
    for (int i = 0; i < 15000; ++i)
        WriteFileBytes(Src(u"Many/f"_s + QString::number(i) + u".txt"_s), QByteArray::number(i));
    Ok({u"new"_s, u"Many"_s, u"--source"_s, Src(u"Many"_s), u"--dest"_s, Dest(), u"--type"_s, u"full"_s});
    // The process is started directly because the test has to act while it runs, not after it has
    // ended.
    QProcess process;
    process.start(QStringLiteral(MORVANE_CLI_PATH), {u"backup"_s, u"Many"_s});
    ASSERT_TRUE(process.waitForStarted());
    // Plain output shows a line per file; the first one means the copying has begun.
    ASSERT_TRUE(process.waitForReadyRead(30000));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(60000));
    // A normal exit shows that the program handled the interrupt itself. Had the signal ended it,
    // the status would be a crash and the history entry checked below might be missing.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 2);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(out.contains(u"\"Many\" backup is cancelled."_s)) << out.right(500).toStdString();
    EXPECT_TRUE(Ok({u"history"_s, u"Many"_s}).out.trimmed().endsWith(u"Backup is cancelled."_s));
    EXPECT_TRUE(Ok({u"log"_s, u"Many"_s}).out.contains(u"Backup is cancelled."_s));
}

// An ordinary user's restore gives every file the mode and time it had, also where the storage's copy
// lost them: what the copy gave a file is kept only when it is what the file had.
TEST_F(CliRunTest, ARestoredFileGetsItsModeAndTimeWhereTheStoredCopyLostThem) {
    struct File {
        QString name;
        mode_t mode;
        time_t seconds;
    };
    // Each file has its own mode and its own second, so a value given to the wrong file is
    // noticed. The first file is left alone later and serves as the comparison.
    const File files[] = {{u"kept.sh"_s, 0751, 1'600'000'001},
                          {u"mode-lost.txt"_s, 0640, 1'600'000'002},
                          {u"time-lost.txt"_s, 0604, 1'600'000'003}};
    const auto setTimeAndMode = [](const QString& path, mode_t mode, time_t seconds) {
        const QByteArray name = QFile::encodeName(path);
        // The first entry is the access time and the second the modification time. Just the second
        // has nanoseconds, which the final check compares too, so a time restored to whole seconds
        // fails.
        const timespec times[2] = {{seconds, 0}, {seconds, 123'456'789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
        ASSERT_EQ(::chmod(name.constData(), mode), 0);
    };
    for (const File& file : files) {
        WriteFileBytes(Src(u"Docs/"_s + file.name), file.name.toUtf8());
        setTimeAndMode(Src(u"Docs/"_s + file.name), file.mode, file.seconds);
    }
    // The sources and their modes are prepared before the switch of user; the job, the backup and
    // the restore follow it.
    RunAsOrdinaryUser();
    Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest(), u"--type"_s, u"full"_s});
    Backup(u"Docs"_s);
    const QString stored = Dest(u"Docs/"_s + PointFolders(u"Docs"_s).value(0) + u"/Docs/"_s);
    // One property is spoilt per file: here the mode becomes 0644 while the time stays right to
    // the nanosecond.
    setTimeAndMode(stored + u"mode-lost.txt"_s, 0644, 1'600'000'002);
    // Here the mode stays 0604 and the time moves to another second, so the restore has to take
    // the right time from somewhere other than the stored file.
    setTimeAndMode(stored + u"time-lost.txt"_s, 0604, 1'700'000'000);

    Ok({u"restore"_s, u"Docs"_s, u"--to"_s, Out(), u"--latest"_s});
    for (const File& file : files) {
        SCOPED_TRACE(file.name.toStdString());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(Out(u"Docs/"_s + file.name)).constData(), &info), 0);
        // The mask drops the file type bits and keeps the permissions together with the set-user,
        // set-group and sticky bits.
        EXPECT_EQ(info.st_mode & 07777, file.mode);
        EXPECT_EQ(info.st_mtim.tv_sec, file.seconds);
        EXPECT_EQ(info.st_mtim.tv_nsec, 123'456'789);
    }
}

// A run whose storage refuses every write says on its progress output that it waits for a retry, and
// SIGTERM ends that wait at once. The storage is a folder the run may not write to; a root run is made
// an ordinary user's, for whom the folder's mode holds.
TEST_F(CliRunTest, TerminationEndsTheWaitBeforeARetryAtOnce) {
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a");
    Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, Dest()});
    RunAsOrdinaryUser();
    // The folder is closed to writing after `new` has succeeded, so the first thing to meet the
    // refusal is the backup.
    ASSERT_EQ(::chmod(QFile::encodeName(Dest()).constData(), 0555), 0);
    QProcess process;
    // This has to come before the start, as a running process cannot be given another user from
    // here.
    AsTheProgramsUser(process);
    process.start(QStringLiteral(MORVANE_CLI_PATH), {u"backup"_s, u"Docs"_s});
    ASSERT_TRUE(process.waitForStarted());
    QString out;
    QElapsedTimer waited;
    waited.start();
    // The loop ends when the message appears, after 30 seconds or when the program ends, so a run
    // that fails early does not hold the test up. Output is read in pieces and collected, since
    // the message may arrive split.
    while (!out.contains(u"Retry after 60 seconds."_s) && waited.elapsed() < 30000 &&
           process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        out += QString::fromUtf8(process.readAllStandardOutput());
    }
    // The line must also name the file that could not be written, the start flag of the run, after
    // the waiting time.
    ASSERT_TRUE(
        QRegularExpression(u"Retry after 60 seconds\\. /\\S*_startflag\\.qkl\\n"_s).match(out).hasMatch())
        << out.toStdString() << process.readAllStandardError().toStdString();
    QElapsedTimer stopping;
    stopping.start();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    // This limit is as long as the retry wait itself, so it cannot prove a quick end; the measured
    // time below does that.
    ASSERT_TRUE(process.waitForFinished(60000));
    // The wait is a minute long; ending it takes a few polls of the cancel.
    EXPECT_LT(stopping.elapsed(), 10000);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 2);
    // The loop above has already taken the earlier output, so what came after the signal is added
    // before the last message is looked for.
    out += QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(out.contains(u"\"Docs\" backup is cancelled."_s)) << out.toStdString();
}

} // namespace
} // namespace morvane
