// The real morvane-imager on temporary folders: versions, archives, deletion, stop, and the output
// lines a drive-image run classifies (progress, errors, no space, busy, access denied).

#include "fixtures/temp_home.h"
#include "imager_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::ImagerRun;
using testing::ReadArchiveTree;
using testing::ReadFolderTree;
using testing::RunImager;
using testing::RunShell;

// The size is also the seed, so equal sizes give equal bytes in every run. Bytes like these hardly
// compress, which the full-target test relies on to overflow its small volume.
QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(size);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// Runs the real tool on folders below a temporary home, then looks at its exit code, its output
// lines and what it left on disk. The helpers expect the layout
// target/MorvaneImageBackup/host/version, with a manifest.json beside the archives in each
// version. The exit codes the tests rely on are 0 for success, 1 for a refused or failed run, 2
// for a wrong command line, 3 for access denied, 4 for a busy target, 5 for a full one and 6 for a
// stopped backup.
class ImagerTest : public testing::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // Stop requests are looked up in this folder; a test's own keeps parallel tests apart.
        qputenv("MORVANE_IMAGER_RUN_DIR", QFile::encodeName(HomePath(u"run"_s)));
        // Backups refuse a target that does not exist, so it has to be there before a test body
        // starts.
        ASSERT_TRUE(QDir().mkpath(Target()));
    }
    void TearDown() override {
        // The variable belongs to the whole test process and would otherwise still name this
        // test's folder in later tests.
        qunsetenv("MORVANE_IMAGER_RUN_DIR");
        TempHomeTest::TearDown();
    }

    QString Target() const { return HomePath(u"target"_s); }

    // Takes a path relative to the temporary home and returns the absolute one. Missing parents
    // are created too, and a folder that already exists is no failure.
    QString MakeFolder(const QString& relative) {
        const QString path = HomePath(relative);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // Folders, binary and empty files, a non-ASCII name, a link and a hard link.
    QString MakeSampleVolume(const QString& relative) {
        const QString root = MakeFolder(relative);
        MakeFolder(relative + u"/Documents/Tax"_s);
        MakeFolder(relative + u"/Empty folder"_s);
        // 300000 bytes are more than four times the 65536-byte buffer of ReadEntryData, so reading
        // this file back takes several rounds.
        testing::WriteFileBytes(root + u"/Documents/Tax/2023.pdf"_s, RandomBytes(300000));
        testing::WriteFileBytes(root + u"/Documents/Ünïcødé notes.txt"_s, "grüße\r\n");
        testing::WriteFileBytes(root + u"/empty.txt"_s, QByteArray());
        // The link target is relative and is compared as text, so it has to come back from the
        // archive exactly as written here.
        EXPECT_TRUE(QFile::link(u"Documents/Tax/2023.pdf"_s, root + u"/latest.pdf"_s));
        // QFile::link makes symbolic links on Unix, so the hard link needs the system call. An
        // archive may store the second name as a mere reference to the first, which
        // ReadArchiveTree resolves.
        EXPECT_EQ(::link(QFile::encodeName(root + u"/empty.txt"_s).constData(),
                         QFile::encodeName(root + u"/also-empty.txt"_s).constData()),
                  0);
        return root;
    }

    // Several volumes go into one -include option, separated by commas, so a volume path used here
    // must not contain a comma.
    ImagerRun Backup(const QStringList& volumes, const QString& target) {
        return RunImager({u"start"_s, u"backup"_s, u"-backupTarget:"_s + target,
                          u"-include:"_s + volumes.join(u','), u"-allCritical"_s, u"-quiet"_s});
    }
    ImagerRun Backup(const QStringList& volumes) { return Backup(volumes, Target()); }

    // Spells the option -backuptarget where Backup writes -backupTarget, so the tests exercise
    // both spellings.
    ImagerRun Delete(int keep) {
        return RunImager({u"delete"_s, u"backup"_s, u"-backuptarget:"_s + Target(),
                          u"-keepversions:"_s + QString::number(keep), u"-quiet"_s});
    }

    // The per-computer folder that holds the versions; empty before the first run.
    QString HostFolder() const {
        const QDir images(Target() + u"/MorvaneImageBackup"_s);
        const QStringList hosts = images.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // More than one host folder also gives an empty result, so a run that files its versions
        // under a second name shows up as missing versions.
        return hosts.size() == 1 ? images.filePath(hosts.first()) : QString();
    }

    // Everything beside the versions, finished or not, and the lock; sorted by name, so oldest first.
    QStringList VersionFolders() const {
        if (HostFolder().isEmpty())
            return {};
        // Hidden is needed for .lock, whose leading dot hides it. The dot sorts before digits, so
        // .lock comes first and the versions follow. Tests that want the versions alone filter on
        // a leading digit, which still lets a leftover "2020-....partial" folder through, so their
        // counts catch unfinished versions as well.
        return QDir(HostFolder())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    QJsonObject Manifest(const QString& version) const {
        QFile file(HostFolder() + u'/' + version + u"/manifest.json"_s);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // A file that cannot be read or parsed ends up as an empty object, so the lookup in
        // VolumeArchiveTree then finds no volume and reports that.
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Finds the archive through the manifest, whose "volumes" entries pair a "path" with an
    // "archive" file name. The volume must be spelled exactly as it was given to Backup.
    testing::Tree VolumeArchiveTree(const QString& version, const QString& volume) {
        for (const QJsonValue item : Manifest(version)[u"volumes"_s].toArray()) {
            const QJsonObject entry = item.toObject();
            if (entry[u"path"_s].toString() == volume)
                return ReadArchiveTree(HostFolder() + u'/' + version + u'/' + entry[u"archive"_s].toString());
        }
        // Records the failure and goes on with an empty tree, so the test body still runs to its
        // end.
        ADD_FAILURE() << "no archive for " << volume.toStdString();
        return {};
    }
};

TEST_F(ImagerTest, BackupWritesOneArchivePerVolumeThatRestoresItsFiles) {
    const QString system = MakeSampleVolume(u"volumes/system"_s);
    const QString data = MakeFolder(u"volumes/data"_s);
    testing::WriteFileBytes(data + u"/one.txt"_s, "one");

    const ImagerRun run = Backup({system, data});

    EXPECT_EQ(run.exitCode, 0) << run.lines.join(u'\n').toStdString();
    EXPECT_TRUE(run.ErrorLines().isEmpty()) << run.lines.join(u'\n').toStdString();
    EXPECT_TRUE(run.Has(u"The backup operation successfully completed."_s));
    const QStringList versions = VersionFolders();
    // Exactly the lock and one version: both volumes share a single version, and no unfinished
    // folder stays beside it. This has to be an ASSERT because versions[1] is read below.
    ASSERT_EQ(versions.size(), 2) << versions.join(u' ').toStdString();
    EXPECT_EQ(versions[0], u".lock");
    const QString version = versions[1];
    EXPECT_EQ(VolumeArchiveTree(version, system), ReadFolderTree(system));
    EXPECT_EQ(VolumeArchiveTree(version, data), ReadFolderTree(data));
}

TEST_F(ImagerTest, OutputLinesHaveTheFormsARunClassifies) {
    const QString source = MakeSampleVolume(u"source"_s);
    const ImagerRun run = Backup({source});
    ASSERT_EQ(run.exitCode, 0);

    // The banner carries the words that mark it as one, so it never reaches the run log.
    EXPECT_TRUE(run.lines.value(0).contains(u"Backup command-line tool"_s))
        << run.lines.value(0).toStdString();
    EXPECT_TRUE(run.lines.value(1).contains(u"Copyright"_s)) << run.lines.value(1).toStdString();
    // The anchors demand that the whole line has this form, so extra text or a trailing carriage
    // return would make it no match. The first group takes the volume path, the second the figure.
    static const QRegularExpression progress(
        u"^Creating a backup of volume (.+), copied \\((\\d+)%\\)\\.$"_s);
    QList<int> percentages;
    for (const QString& line : run.lines) {
        const QRegularExpressionMatch match = progress.match(line);
        if (match.hasMatch()) {
            EXPECT_EQ(match.captured(1), source);
            percentages.append(match.captured(2).toInt());
        }
    }
    // last() below needs at least one element, so an empty list must end the test here.
    ASSERT_FALSE(percentages.isEmpty());
    // Repeated figures are allowed, falling ones are not.
    EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end()));
    EXPECT_EQ(percentages.last(), 100);
}

TEST_F(ImagerTest, EachRunAddsAVersionAndDeleteKeepsTheNewest) {
    const QString source = MakeSampleVolume(u"source"_s);
    for (int run = 0; run < 3; ++run)
        ASSERT_EQ(Backup({source}).exitCode, 0);
    // The filter drops .lock and keeps the names that begin with a digit. This list is taken once,
    // before any deletion, and serves as the reference for each step below.
    QStringList versions = VersionFolders().filter(QRegularExpression(u"^\\d"_s));
    ASSERT_EQ(versions.size(), 3);

    // The steps build on each other, so keep must not grow from one to the next: each deletes from
    // what the step before left. Keeping 5 or 3 of three versions removes nothing, and keeping 0
    // removes the last one.
    const struct {
        int keep;
        qsizetype left;
    } cases[] = {{5, 3}, {3, 3}, {2, 2}, {1, 1}, {0, 0}};
    for (const auto& step : cases) {
        SCOPED_TRACE(step.keep);
        const ImagerRun run = Delete(step.keep);
        EXPECT_EQ(run.exitCode, 0) << run.lines.join(u'\n').toStdString();
        EXPECT_TRUE(run.ErrorLines().isEmpty());
        // The names are sorted oldest first, so the newest stand at the end. With 2 left, mid(3 -
        // 2) skips the oldest one; with 0 left, mid(3) is an empty list.
        EXPECT_EQ(VersionFolders().filter(QRegularExpression(u"^\\d"_s)),
                  versions.mid(versions.size() - step.left));
    }
}

TEST_F(ImagerTest, DeleteOnATargetWithoutImagesChangesNothing) {
    const ImagerRun run = Delete(0);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.Has(u"There are no backup versions on"_s));
    // Deleting must not create the image folder as a side effect of looking for versions.
    EXPECT_FALSE(QFileInfo::exists(Target() + u"/MorvaneImageBackup"_s));
}

TEST_F(ImagerTest, AnImageFolderInsideAVolumeIsLeftOutOfItsArchive) {
    const QString source = MakeSampleVolume(u"source"_s);
    const QString target = MakeFolder(u"source/backups"_s);
    ASSERT_EQ(Backup({source}, target).exitCode, 0);
    // The second run is the one that matters, because by then the target inside the volume holds a
    // finished version that could be swept into the archive.
    const ImagerRun second = Backup({source}, target);
    ASSERT_EQ(second.exitCode, 0);

    // The path is taken from the output because HostFolder looks below Target(), which this test
    // does not use. The phrase is 24 characters long, so mid(24) starts at the path, and
    // chopped(1) drops the full stop.
    const QString versionPath =
        second.lines.filter(u"The image version is in "_s).value(0).mid(24).chopped(1); // "...in <path>."
    const testing::Tree archived = ReadArchiveTree(versionPath + u"/volume-1.tar.zst"_s);
    // The folder that holds the images stays in the archive as an empty entry, and nothing below
    // it may appear.
    EXPECT_EQ(archived.at("./backups"), (testing::TreeEntry{'d', {}}));
    for (const auto& [name, entry] : archived)
        EXPECT_FALSE(name.starts_with("./backups/")) << name;
}

TEST_F(ImagerTest, LeftoversOfAnInterruptedRunAreRemovedByTheNextOne) {
    const QString source = MakeSampleVolume(u"source"_s);
    ASSERT_EQ(Backup({source}).exitCode, 0);
    const QString stale = HostFolder() + u"/2020-01-01T00-00-00.000Z.partial"_s;
    // MakeFolder expects a path relative to the home, while stale is absolute, so it is converted
    // back first.
    MakeFolder(QDir(HomePath(QString())).relativeFilePath(stale));
    testing::WriteFileBytes(stale + u"/volume-1.tar.zst"_s, "cut short");

    // Keeping 5 spares the single finished version, so whatever disappears here went because it
    // was a leftover.
    EXPECT_EQ(Delete(5).exitCode, 0);

    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_EQ(VersionFolders().filter(QRegularExpression(u"^\\d"_s)).size(), 1);
}

TEST_F(ImagerTest, StopEndsARunningBackupAndRemovesItsUnfinishedVersion) {
    // A large sparse file takes long to read whole, yet costs no space.
    const QString source = MakeFolder(u"source"_s);
    {
        QFile big(source + u"/disk.img"_s);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // 64 shifted by 30 is 64 GiB. The cast is needed because the result does not fit into a
        // 32-bit int.
        ASSERT_TRUE(big.resize(qint64(64) << 30));
    }
    // RunImager returns only when the tool has ended, so the backup is started directly here to
    // leave it running while "stop job" is sent.
    QProcess backup;
    backup.start(
        QStringLiteral(MORVANE_IMAGER_PATH),
        {u"start"_s, u"backup"_s, u"-backupTarget:"_s + Target(), u"-include:"_s + source, u"-quiet"_s});
    QByteArray output;
    // Waits for the first progress line, which proves that the backup is under way before it is
    // stopped. waitForReadyRead gives false after 30 seconds without output or when the process
    // ends, so the loop cannot hang, and the ASSERT below tells the two outcomes apart.
    while (!output.contains(", copied (") && backup.waitForReadyRead(30000))
        output += backup.readAllStandardOutput();
    ASSERT_TRUE(output.contains(", copied (")) << output.toStdString();

    const ImagerRun stop = RunImager({u"stop"_s, u"job"_s, u"-quiet"_s});

    EXPECT_EQ(stop.exitCode, 0) << stop.lines.join(u'\n').toStdString();
    EXPECT_TRUE(stop.Has(u"The backup operation was stopped."_s));
    ASSERT_TRUE(backup.waitForFinished(60000));
    // Adds what was printed after the loop, since the message about the stop comes at the end.
    output += backup.readAllStandardOutput();
    EXPECT_EQ(backup.exitCode(), 6);
    EXPECT_TRUE(output.contains("The backup operation was stopped before it completed"))
        << output.toStdString();
    // A stop is no failure: the word ERROR would make a drive-image run count one.
    EXPECT_FALSE(output.contains("ERROR"));
    // Only the lock may be left. An unfinished folder would be listed here too.
    EXPECT_EQ(VersionFolders(), QStringList{u".lock"_s});
    // The running backup's entry must be gone, or the next "stop job" would find a process that no
    // longer exists.
    EXPECT_TRUE(QDir(HomePath(u"run"_s)).isEmpty());
    EXPECT_TRUE(
        RunImager({u"stop"_s, u"job"_s, u"-quiet"_s}).Has(u"There is no backup operation in progress."_s));
}

TEST_F(ImagerTest, ARunFolderOthersCanWriteIsNeitherUsedNorBelieved) {
    // Its entries name the processes "stop job" signals; one planted there must not be signalled.
    const QString runFolder = MakeFolder(u"run"_s);
    // The Qt flags take one hexadecimal digit each for owner, user, group and others, so 0x7777
    // opens the folder to everybody. An octal value as for chmod would mean something else.
    ASSERT_TRUE(QFile::setPermissions(runFolder, QFile::Permissions(0x7777)));
    // The planted entry names process 1. As the tests may run as root, believing it could signal
    // the system's first process.
    testing::WriteFileBytes(runFolder + u"/1.run"_s, "1\n/\n");
    const QString source = MakeFolder(u"source"_s);

    const ImagerRun stop = RunImager({u"stop"_s, u"job"_s, u"-quiet"_s});
    EXPECT_EQ(stop.exitCode, 1);
    EXPECT_TRUE(stop.Has(u"can be changed by other users; no backup is stopped."_s))
        << stop.lines.join(u'\n').toStdString();

    // The backup refuses the same folder from the other side: unable to register itself there, it
    // ends before it writes a version.
    const ImagerRun backup = Backup({source});
    EXPECT_EQ(backup.exitCode, 1);
    EXPECT_TRUE(backup.Has(u"cannot be registered in"_s)) << backup.lines.join(u'\n').toStdString();
    EXPECT_TRUE(VersionFolders().filter(QRegularExpression(u"^\\d"_s)).isEmpty());
}

TEST_F(ImagerTest, AVolumeThatCannotBeReadGivesAnErrorLineAndNoVersion) {
    const QString good = MakeSampleVolume(u"good"_s);
    testing::WriteFileBytes(HomePath(u"a-file"_s), "not a folder");
    // The first two pass as absolute paths and fail only when opened, with the system's own reason
    // in the message. The last two are refused for their form, and a drive letter gets a message
    // of its own rather than the one for relative paths.
    const struct {
        QString volume;
        QString says;
    } cases[] = {
        {HomePath(u"missing"_s), u"cannot be read: No such file or directory"_s},
        {HomePath(u"a-file"_s), u"cannot be read: Not a directory"_s},
        {u"C:"_s, u"is a drive letter"_s},
        {u"relative/folder"_s, u"is not an absolute folder path"_s},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.volume.toStdString());
        // The readable volume comes first, which shows that one bad volume fails the whole run and
        // that no version with only the good one is kept.
        const ImagerRun run = Backup({good, item.volume});
        EXPECT_EQ(run.exitCode, 1);
        const QStringList errors = run.ErrorLines();
        ASSERT_EQ(errors.size(), 1) << run.lines.join(u'\n').toStdString();
        // The line starts with the word that the output handler of a drive-image run counts as an
        // error, followed by the volume as it was given.
        EXPECT_TRUE(errors[0].startsWith(u"ERROR The volume "_s + item.volume + u' '))
            << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(item.says)) << errors[0].toStdString();
        EXPECT_TRUE(VersionFolders().filter(QRegularExpression(u"^\\d"_s)).isEmpty());
    }
}

TEST_F(ImagerTest, AHeldTargetGivesTheBusyLineAndIsLeftAlone) {
    const QString source = MakeSampleVolume(u"source"_s);
    // The lock file lies in the host folder, which only exists after a first run, so one backup
    // has to succeed before the lock can be taken.
    ASSERT_EQ(Backup({source}).exitCode, 0);
    // O_CLOEXEC keeps this descriptor out of the tools started below, so the lock is held by the
    // test alone.
    const int lock = ::open(QFile::encodeName(HostFolder() + u"/.lock"_s).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    // flock ties the lock to this opening of the file, so the tool's own attempt conflicts with
    // it. LOCK_NB makes an unexpected holder fail the test instead of blocking it.
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    // Both runs finish while the list is being built, before the first check. Delete(0) would
    // remove every version if it ignored the lock, which the count after the loop would reveal.
    for (const ImagerRun& run : {Backup({source}), Delete(0)}) {
        EXPECT_EQ(run.exitCode, 4);
        EXPECT_TRUE(run.Has(u"Another backup or recovery operation is in progress"_s))
            << run.lines.join(u'\n').toStdString();
        // The busy line carries no ERROR; the output handler recognises it by its wording and adds
        // the error word itself.
        EXPECT_TRUE(run.ErrorLines().isEmpty());
    }
    EXPECT_EQ(VersionFolders().filter(QRegularExpression(u"^\\d"_s)).size(), 1);

    ::close(lock);
    // Closing the descriptor released the lock, so the same command succeeds now. The lock file
    // itself may stay, since only the lock on it counts.
    EXPECT_EQ(Backup({source}).exitCode, 0);
}

TEST_F(ImagerTest, WrongCommandLinesAreRefusedWithAClearMessage) {
    const QString source = MakeFolder(u"source"_s);
    const QString target = u"-backupTarget:"_s + Target();
    const QString include = u"-include:"_s + source;
    // Each case breaks one rule, and says is a fragment of the single error line it must give.
    // Arguments are counted from 1 with the two command words included: in start, backup, target,
    // include, stray the last one is "Argument 5".
    const struct {
        QStringList arguments;
        QString says;
        // Sent to the tool's standard input. Cases that leave it out give an empty input, which is
        // what the case of -passwordStdin without a password needs.
        QByteArray input = QByteArray();
    } cases[] = {
        {{}, u"A command is missing."_s},
        {{u"start"_s, u"restore"_s}, u"The command \"start restore\" is not known."_s},
        {{u"start"_s, u"backup"_s, include, u"-quiet"_s}, u"The option -backuptarget is missing."_s},
        {{u"start"_s, u"backup"_s, target}, u"The option -include is missing."_s},
        {{u"start"_s, u"backup"_s, target, include, u"-vssFull"_s}, u"The option -vssfull is not known"_s},
        {{u"start"_s, u"backup"_s, target, include, include},
         u"The option -include is given more than once."_s},
        {{u"start"_s, u"backup"_s, target, include, u"-quiet:yes"_s}, u"The option -quiet takes no value."_s},
        {{u"start"_s, u"backup"_s, target, u"-include:"_s}, u"The option -include needs a value"_s},
        {{u"start"_s, u"backup"_s, target, u"-include:"_s + source + u",,"_s}, u"has an empty entry"_s},
        {{u"start"_s, u"backup"_s, target, include, u"stray"_s}, u"Argument 5 is not an option"_s},
        {{u"delete"_s, u"backup"_s, target, u"-keepversions:x"_s}, u"must be a whole number of 0 or more"_s},
        {{u"delete"_s, u"backup"_s, target, u"-keepversions:-1"_s}, u"must be a whole number of 0 or more"_s},
        {{u"stop"_s, u"job"_s, include}, u"The option -include is not known to \"stop job\"."_s},
        {{u"start"_s, u"backup"_s, target, include, u"-user:ann"_s, u"-password:s3cret"_s},
         u"The options -user and -password are for network storage only."_s},
        // The password read from the standard input, as drive-image jobs give it.
        {{u"start"_s, u"backup"_s, target, include, u"-user:ann"_s, u"-passwordStdin"_s},
         u"The options -user and -password are for network storage only."_s,
         "s3cret\n"},
        {{u"delete"_s, u"backup"_s, target, u"-keepversions:0"_s, u"-user:ann"_s, u"-passwordstdin"_s},
         u"The options -user and -password are for network storage only."_s,
         "s3cret"},
        {{u"start"_s, u"backup"_s, target, include, u"-user:ann"_s, u"-passwordStdin"_s},
         u"The option -passwordStdin was given, but the standard input held no password."_s},
        {{u"start"_s, u"backup"_s, target, include, u"-passwordStdin:s3cret"_s},
         u"The option -passwordstdin takes no value."_s},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.arguments.join(u' ').toStdString());
        const ImagerRun run = RunImager(item.arguments, item.input);
        EXPECT_EQ(run.exitCode, 2);
        ASSERT_EQ(run.ErrorLines().size(), 1) << run.lines.join(u'\n').toStdString();
        EXPECT_TRUE(run.ErrorLines()[0].contains(item.says)) << run.ErrorLines()[0].toStdString();
        // A password must not be repeated in the output, whichever way it was given and whatever
        // else is wrong with the command.
        EXPECT_FALSE(run.Has(u"s3cret"_s));
    }
    // All these commands are refused before anything is written to the target.
    EXPECT_TRUE(QDir(Target()).isEmpty());
}

TEST_F(ImagerTest, TargetsThatAreNoLocalFolderAreRefused) {
    const QString source = MakeFolder(u"source"_s);
    testing::WriteFileBytes(HomePath(u"a-file"_s), "x");
    // The first target is wrapped in quotes, and its message shows the path without them. Network
    // forms, drive letters and relative paths are told apart by their spelling, the last two cases
    // by what is on disk.
    const struct {
        QString target;
        QString says;
    } cases[] = {
        {u"\"\\\\server\\share\\images\""_s, u"\\\\server\\share\\images is a network share"_s},
        {u"//server/share"_s, u"is a network share"_s},
        {u"smb://server/share"_s, u"is a network share"_s},
        {u"E:"_s, u"is a drive letter"_s},
        {u"images"_s, u"is not an absolute folder path"_s},
        {HomePath(u"missing"_s), u"cannot be found"_s},
        {HomePath(u"a-file"_s), u"is not a folder"_s},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.target.toStdString());
        for (const QString& verb : {u"start"_s, u"delete"_s}) {
            // Each command gets the further option it takes, -include for a backup and
            // -keepversions for a deletion, so the target is the only thing wrong.
            const QString last = verb == u"start"_s ? u"-include:"_s + source : u"-keepversions:1"_s;
            const ImagerRun run = RunImager({verb, u"backup"_s, u"-backupTarget:"_s + item.target, last});
            // The command line itself is well formed, so the code is 1 and not the 2 of a wrong
            // command.
            EXPECT_EQ(run.exitCode, 1);
            ASSERT_EQ(run.ErrorLines().size(), 1) << run.lines.join(u'\n').toStdString();
            EXPECT_TRUE(run.ErrorLines()[0].contains(item.says)) << run.ErrorLines()[0].toStdString();
        }
    }
}

TEST_F(ImagerTest, ALinkInPlaceOfTheImageFolderIsNeverFollowed) {
    const QString source = MakeSampleVolume(u"source"_s);
    const QString elsewhere = MakeFolder(u"elsewhere"_s);
    // A tool that followed this link would write its versions into the folder behind it, outside
    // the target. The check that elsewhere stays empty covers that, besides the exit code.
    ASSERT_TRUE(QFile::link(elsewhere, Target() + u"/MorvaneImageBackup"_s));

    const ImagerRun run = Backup({source});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.ErrorLines().size(), 1) << run.lines.join(u'\n').toStdString();
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST_F(ImagerTest, WithoutRootTheToolRefusesWithTheAccessDeniedLine) {
    const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
    // Only root may switch to another user, so without root or setpriv the situation cannot be set
    // up and the test is skipped.
    if (::geteuid() != 0 || setpriv.isEmpty())
        GTEST_SKIP() << "needs root and setpriv to run the tool as another user";
    const QString source = MakeFolder(u"source"_s);
    QProcess process;
    // Switches user and group to 65534 and drops the supplementary groups, so the tool starts
    // without root's user or group rights.
    process.start(setpriv, {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                            QStringLiteral(MORVANE_IMAGER_PATH), u"start"_s, u"backup"_s,
                            u"-backupTarget:"_s + Target(), u"-include:"_s + source, u"-quiet"_s});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    // setpriv's own codes for "could not run the program": the build folder is closed to other users.
    if (process.exitCode() == 126 || process.exitCode() == 127)
        GTEST_SKIP() << "the tool cannot be run as another user from this build folder";
    EXPECT_EQ(process.exitCode(), 3) << output.toStdString();
    // The start of this sentence is what makes the output handler replace the whole chunk with one
    // admin error.
    EXPECT_TRUE(output.contains(u"Access denied. You must be a member"_s)) << output.toStdString();
    EXPECT_TRUE(QDir(Target()).isEmpty());
}

// Mounting needs a private mount namespace; the mounts vanish with the shell that made them.
class ImagerMountTest : public ImagerTest {
protected:
    // The base comes first because it creates the target folder that the trial mount uses. The
    // trial does what the tests need, and where it fails, the skip in SetUp keeps the test body
    // from running.
    void SetUp() override {
        ImagerTest::SetUp();
        if (RunShell(u"unshare --mount sh -c 'mount -t tmpfs none \"$0\"' "_s + Quoted(Target())).exitCode !=
            0)
            GTEST_SKIP() << "mounting in a private mount namespace is not allowed here";
    }

    // Wraps a path for the shell without escaping anything, so the path itself must not contain a
    // single quote.
    static QString Quoted(const QString& path) { return u"'"_s + path + u"'"_s; }
};

TEST_F(ImagerMountTest, ABackupStaysOnTheVolumeItWasGiven) {
    const QString source = MakeSampleVolume(u"source"_s);
    const QString mountPoint = MakeFolder(u"source/mounted"_s);
    // The words after the inner script become its $0, $1 and $2: source, mount point and target.
    // The && chain starts the tool only when the mount and the file inside it are in place, and
    // exec hands over the shell's process, so the exit code is the tool's own.
    const ImagerRun run = RunShell(
        u"unshare --mount sh -c 'mount -t tmpfs none \"$1\" && echo inside > \"$1/file\" && "
        u"exec \"$IMAGER\" start backup -backupTarget:\"$2\" -include:\"$0\" -allCritical -quiet' "_s +
        Quoted(source) + u' ' + Quoted(mountPoint) + u' ' + Quoted(Target()));

    ASSERT_EQ(run.exitCode, 0) << run.lines.join(u'\n').toStdString();
    // The mount is gone with its shell, so ReadFolderTree now sees source/mounted as an empty
    // folder. The trees match only if the archive holds that folder without its file.
    const QString version = VersionFolders().filter(QRegularExpression(u"^\\d"_s)).value(0);
    // The mount point itself is kept, so a restore recreates it; what is mounted there is not.
    EXPECT_EQ(VolumeArchiveTree(version, source), ReadFolderTree(source));
}

TEST_F(ImagerMountTest, AFullTargetGivesTheNoSpaceLineAndKeepsNoUnfinishedVersion) {
    const QString source = MakeFolder(u"source"_s);
    testing::WriteFileBytes(source + u"/random.bin"_s, RandomBytes(4 << 20));
    // 4 MiB of random bytes cannot fit into the 1 MiB volume even when compressed. The listing has
    // to run in the same script, as the mounted target vanishes with the shell, and the tool's
    // code is saved first because echo would replace it.
    const ImagerRun run = RunShell(
        u"unshare --mount sh -c 'mount -t tmpfs -o size=1m none \"$1\" && "
        u"\"$IMAGER\" start backup -backupTarget:\"$1\" -include:\"$0\" -allCritical -quiet; code=$?; "
        u"echo left: $(ls -A \"$1\"/MorvaneImageBackup/*); exit $code' "_s +
        Quoted(source) + u' ' + Quoted(Target()));

    EXPECT_EQ(run.exitCode, 5);
    EXPECT_TRUE(run.Has(u"There is not enough free space on the backup storage location"_s))
        << run.lines.join(u'\n').toStdString();
    // Like the busy line, the no-space line reaches the run without the word ERROR.
    EXPECT_TRUE(run.ErrorLines().isEmpty()) << run.lines.join(u'\n').toStdString();
    // ls -A shows hidden names, so the lock is expected, and an unfinished version would appear
    // next to it.
    EXPECT_EQ(run.lines.last(), u"left: .lock");
}

} // namespace
} // namespace morvane
