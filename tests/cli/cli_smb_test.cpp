// The real morvane-cli backing up to and restoring from a share of the test Samba server.

#include "cli/cli_job_fixture.h"
#include "fixtures/samba_server.h"
#include "platform/file_names.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::TreeContents;
using testing::WriteFileBytes;

class CliSmbTest : public testing::CliJobTest {
protected:
    void TearDown() override {
        if (!folder.isEmpty())
            QDir(Served()).removeRecursively();
        CliJobTest::TearDown();
    }
    // The test's folder as the server's own file system holds it.
    QString Served(const QString& relative = QString()) const {
        const QString root = server->ShareFolder() + u'/' + folder;
        return relative.isEmpty() ? root : root + u'/' + relative;
    }

    testing::SambaServer* server = nullptr;
    QString folder;
};

TEST_F(CliSmbTest, BackupChainToAShareRestoresEachPoint) {
    server = testing::SambaServer::Shared();
    if (!server)
        GTEST_SKIP() << "Samba server unavailable: " << testing::SambaServer::StartFailure().toStdString();
    folder = u"cli-"_s + QString::number(QRandomGenerator::global()->generate());
    ASSERT_TRUE(QDir().mkpath(Served(u"backups"_s))); // a destination folder must exist

    QByteArray large(3 * 1024 * 1024 + 5, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 7919) >> 5);
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a1");
    WriteFileBytes(Src(u"Docs/Sub/large.bin"_s), large);
    WriteFileBytes(Src(u"Docs/Sub/Deeper/.hidden"_s), "h");
    WriteFileBytes(Src(u"Docs/Sub/empty.txt"_s), "");
    const QString dest = u"//"_s + server->Host() + u'/' + server->Share() + u'/' + folder + u"/backups"_s;
    const QByteArray password = server->Password().toUtf8();
    testing::CliRun run = Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, dest,
                              u"--user"_s, server->User(), u"--password-stdin"_s},
                             password + '\n');
    ASSERT_EQ(run.exitCode, 0);

    QList<QMap<QString, QByteArray>> states;
    Backup(u"Docs"_s); // full
    states.append(TreeContents(Src()));
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a2, changed");
    ASSERT_TRUE(QFile::remove(Src(u"Docs/Sub/Deeper/.hidden"_s)));
    WriteFileBytes(Src(u"Docs/new.txt"_s), "new");
    Backup(u"Docs"_s); // incremental
    states.append(TreeContents(Src()));

    // The layout arrived on the share: the job copy beside the job folder, one folder per run.
    EXPECT_TRUE(QFile::exists(Served(u"backups/Docs.bmj"_s)));
    const QStringList runs =
        QDir(Served(u"backups/Docs"_s)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_TRUE(runs[0].endsWith(u"(Full)"_s) && runs[1].endsWith(u"(Incremental)"_s));
    EXPECT_EQ(testing::ReadFileBytes(Served(u"backups/Docs/"_s + runs[0] + u"/Docs/Sub/large.bin"_s)), large);
    EXPECT_FALSE(QFile::exists(Served(u"backups/Docs/_startflag.qkl"_s)));

    const QStringList points = Ok({u"points"_s, u"Docs"_s}).out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(points.size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        FreshOutput();
        run = Run({u"restore"_s, u"Docs"_s, u"--to"_s, Out(), u"--point"_s, QString::number(i + 1)});
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(u"Restore job \"Docs\" is finished."_s)) << run.out.toStdString();
        EXPECT_EQ(TreeContents(Out()), states[i]);
    }

    // The password reaches the server but no log, history or output of the tool.
    const QString log = Ok({u"log"_s, u"Docs"_s}).out + Ok({u"history"_s, u"Docs"_s}).out +
                        Ok({u"show"_s, u"Docs"_s, u"--json"_s}).out + run.out + run.err;
    EXPECT_FALSE(log.contains(server->Password()));

    // A folder another installation's job has taken meanwhile is refused until it is imported back.
    EXPECT_TRUE(QFile::exists(Served(u"backups/Docs/_owner.qkl"_s)));
    WriteFileBytes(Served(u"backups/Docs/_owner.qkl"_s), "\xEF\xBB\xBF"
                                                         "00000000-0000-4000-8000-000000000001\r\n");
    run = Run({u"points"_s, u"Docs"_s});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(u"belongs to a job of another user or computer"_s)) << run.err.toStdString();
    Ok({u"remove"_s, u"Docs"_s});
    run = Run({u"import"_s, dest + u"/Docs.bmj"_s, u"--user"_s, server->User(), u"--password-stdin"_s, u"--yes"_s},
              password + '\n');
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QByteArray identity = testing::ReadFileBytes(AppDir() + u"/installation.id"_s).trimmed();
    EXPECT_EQ(testing::ReadFileBytes(Served(u"backups/Docs/_owner.qkl"_s)),
              QByteArray("\xEF\xBB\xBF" + identity + "\r\n"));
    EXPECT_EQ(Ok({u"points"_s, u"Docs"_s}).out.count(u'\n'), 2);
}

// ls, versions and cat read a job's points on a share as on a disk: the lists and the stored files come
// through the share.
TEST_F(CliSmbTest, PointsOnAShareAreListedAndTheirFilesPrinted) {
    server = testing::SambaServer::Shared();
    if (!server)
        GTEST_SKIP() << "Samba server unavailable: " << testing::SambaServer::StartFailure().toStdString();
    folder = u"cli-"_s + QString::number(QRandomGenerator::global()->generate());
    ASSERT_TRUE(QDir().mkpath(Served(u"backups"_s)));
    WriteFileBytes(Src(u"Docs/a.txt"_s), "first");
    WriteFileBytes(Src(u"Docs/Sub/b.txt"_s), "bee");
    const QString dest = u"//"_s + server->Host() + u'/' + server->Share() + u'/' + folder + u"/backups"_s;
    Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, dest, u"--user"_s, server->User(),
        u"--password-stdin"_s},
       server->Password().toUtf8() + '\n');
    Backup(u"Docs"_s);
    WriteFileBytes(Src(u"Docs/a.txt"_s), "second, longer");
    Backup(u"Docs"_s);

    const QStringList lines = Ok({u"ls"_s, u"Docs"_s, u"Docs"_s}).out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(u"d\t"_s) && lines[0].endsWith(u"\tDocs/Sub"_s))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(u"f\t0"_s) && lines[1].contains(u"\t14\t"_s)) << lines[1].toStdString();
    EXPECT_EQ(Ok({u"versions"_s, u"Docs"_s, u"Docs/a.txt"_s}).out.count(u'\n'), 2);
    EXPECT_EQ(Ok({u"cat"_s, u"Docs"_s, u"Docs/a.txt"_s, u"--point"_s, u"1"_s}).out, u"first"_s);
    EXPECT_EQ(Ok({u"cat"_s, u"Docs"_s, u"Docs/a.txt"_s}).out, u"second, longer"_s);
}

// On a share as on a disk, a damaged storage copy gives way to the previous copy beside it, then to the
// run folders' lists; the next backup goes on, and removing the backups leaves nothing of either copy.
TEST_F(CliSmbTest, ADamagedJobCopyOnAShareFallsBackAndIsRemovedWithItsPrevious) {
    server = testing::SambaServer::Shared();
    if (!server)
        GTEST_SKIP() << "Samba server unavailable: " << testing::SambaServer::StartFailure().toStdString();
    folder = u"cli-"_s + QString::number(QRandomGenerator::global()->generate());
    ASSERT_TRUE(QDir().mkpath(Served(u"backups"_s)));
    const QString dest = u"//"_s + server->Host() + u'/' + server->Share() + u'/' + folder + u"/backups"_s;
    const QByteArray password = server->Password().toUtf8();
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a1");
    Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, dest, u"--user"_s, server->User(),
        u"--password-stdin"_s},
       password + '\n');
    QList<QMap<QString, QByteArray>> states;
    Ok({u"backup"_s, u"Docs"_s});
    states.append(TreeContents(Src()));
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a2");
    WriteFileBytes(Src(u"Docs/b.txt"_s), "b1");
    Ok({u"backup"_s, u"Docs"_s});
    states.append(TreeContents(Src()));
    ASSERT_TRUE(QFile::exists(Served(u"backups/Docs.bmj.previous"_s)));

    const struct {
        QString damaged;
        QString said;
    } steps[] = {
        {u"Docs.bmj"_s, u"so its previous copy is used: "_s + dest + u"/Docs.bmj.previous"_s},
        {u"Docs.bmj.previous"_s,
         u"so the restore points were rebuilt from the backup folders: "_s + dest + u"/Docs"_s},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.damaged.toStdString());
        // A flipped bit can land in a name and leave a valid job file; the random folder's name is in
        // this one. A cut-short copy is damaged wherever the cut falls.
        testing::DamageFile(Served(u"backups/"_s + step.damaged), testing::FileDamage::Truncate);
        const testing::CliRun points = Ok({u"points"_s, u"Docs"_s});
        EXPECT_EQ(points.out.count(u'\n'), 2);
        EXPECT_TRUE(points.err.contains(step.said)) << points.err.toStdString();
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i + 1);
            FreshOutput();
            Ok({u"restore"_s, u"Docs"_s, u"--to"_s, Out(), u"--point"_s, QString::number(i + 1)});
            EXPECT_EQ(TreeContents(Out()), states[i]);
        }
    }
    WriteFileBytes(Src(u"Docs/c.txt"_s), "c1");
    EXPECT_TRUE(Ok({u"backup"_s, u"Docs"_s}).out.contains(u"\" is finished with warnings."_s));
    states.append(TreeContents(Src()));
    const testing::CliRun points = Ok({u"points"_s, u"Docs"_s});
    EXPECT_EQ(points.out.count(u'\n'), 3);
    EXPECT_FALSE(points.err.contains(u"cannot be read"_s)) << points.err.toStdString();
    FreshOutput();
    Ok({u"restore"_s, u"Docs"_s, u"--to"_s, Out(), u"--latest"_s});
    EXPECT_EQ(TreeContents(Out()), states.last());

    Ok({u"remove"_s, u"Docs"_s, u"--with-backups"_s});
    EXPECT_EQ(QDir(Served(u"backups"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

// Links travel to a share as small files holding their targets and come back as links. A share names
// files in Unicode, so a name whose bytes are not UTF-8 is left out with one error line, and the rest
// goes on.
TEST_F(CliSmbTest, LinksMakeTheRoundTripAndANameTheShareCannotHoldIsLeftOut) {
    server = testing::SambaServer::Shared();
    if (!server)
        GTEST_SKIP() << "Samba server unavailable: " << testing::SambaServer::StartFailure().toStdString();
    folder = u"cli-"_s + QString::number(QRandomGenerator::global()->generate());
    ASSERT_TRUE(QDir().mkpath(Served(u"backups"_s)));
    WriteFileBytes(Src(u"Docs/a.txt"_s), "a");
    const QByteArray docs = NameToBytes(Src(u"Docs"_s));
    ASSERT_EQ(::symlink("a.txt", QByteArray(docs + "/link").constData()), 0);
    ASSERT_EQ(::symlink("/nowhere\n", QByteArray(docs + "/dangling").constData()), 0);
    const QByteArray bad = docs + "/bad\xFF.txt";
    const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const QString dest = u"//"_s + server->Host() + u'/' + server->Share() + u'/' + folder + u"/backups"_s;
    Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, dest, u"--user"_s, server->User(),
        u"--password-stdin"_s},
       server->Password().toUtf8() + '\n');

    const testing::CliRun backup = Run({u"backup"_s, u"Docs"_s});
    EXPECT_EQ(backup.exitCode, 1);
    const QString log = Ok({u"log"_s, u"Docs"_s}).out;
    EXPECT_EQ(log.count(u"The name cannot be stored on the backup storage:"_s), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(u"Retry after"_s));
    ASSERT_EQ(::unlink(bad.constData()), 0);

    FreshOutput();
    Ok({u"restore"_s, u"Docs"_s, u"--to"_s, Out(), u"--latest"_s});
    EXPECT_EQ(
        QDir(Out(u"Docs"_s)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList{u"a.txt"_s, u"dangling"_s, u"link"_s}));
    EXPECT_EQ(testing::ReadFileBytes(Out(u"Docs/a.txt"_s)), "a");
    EXPECT_EQ(QFile::symLinkTarget(Out(u"Docs/link"_s)), Out(u"Docs/a.txt"_s));
    char target[64] = {};
    EXPECT_EQ(::readlink(NameToBytes(Out(u"Docs/dangling"_s)).constData(), target, sizeof target), 9);
    EXPECT_STREQ(target, "/nowhere\n");
}

// Every entry below a folder with what a restore must give back of it: its kind, mode, last-write time
// and, for a file, its bytes. Names may hold any character Linux allows.
QMap<QString, QString> EntriesWithMetadata(const QString& root) {
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        if (::lstat(NameToBytes(path).constData(), &info) != 0) {
            ADD_FAILURE() << "cannot look at " << path.toStdString();
            continue;
        }
        QString text = QStringLiteral("%1 %2 %3.%4")
                           .arg(QChar(S_ISDIR(info.st_mode) ? u'd' : u'f'))
                           .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'))
                           .arg(info.st_mtim.tv_sec)
                           .arg(info.st_mtim.tv_nsec);
        if (S_ISREG(info.st_mode))
            text += u' ' + QString::fromLatin1(testing::ReadFileBytes(path).toHex());
        entries.insert(QDir(root).relativeFilePath(path), text);
    }
    return entries;
}

// The contents of every file of that name below a folder.
QByteArrayList StoredUnder(const QString& root, const QString& name) {
    QByteArrayList contents;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() == name)
            contents.append(testing::ReadFileBytes(path));
    }
    return contents;
}

// Names with the characters a share refuses, as Linux names may hold them.
const QStringList OddNames = {u"Re: minutes.txt"_s,
                              u"10:30 notes"_s,
                              u"a*b?c"_s,
                              u"q\"uote"_s,
                              u"<lt>"_s,
                              u"pi|pe"_s,
                              u"back\\slash"_s,
                              u"ends in \\"_s,
                              u"cr\rname"_s,
                              u"lf\nname"_s,
                              u"tab\tname \u0007"_s,
                              u"already \uF041 private"_s};

// Such names are stored under the private-use characters other SMB clients use for them and come back
// exactly, also after a second run that compares its lists with what the first stored. Nothing waits
// for a retry.
TEST_F(CliSmbTest, NamesWithCharactersSharesRefuseMakeTheRoundTrip) {
    server = testing::SambaServer::Shared();
    if (!server)
        GTEST_SKIP() << "Samba server unavailable: " << testing::SambaServer::StartFailure().toStdString();
    folder = u"cli-"_s + QString::number(QRandomGenerator::global()->generate());
    for (const QString& type : {u"incremental"_s, u"mirror"_s}) {
        SCOPED_TRACE(type.toStdString());
        const QString job = u"Odd "_s + type;
        ASSERT_TRUE(QDir().mkpath(Served(type)));
        const QString source = Src(type);
        for (const QString& name : OddNames)
            WriteFileBytes(source + u'/' + name, name.toUtf8());
        WriteFileBytes(source + u"/dir: *?<>|/in\\side\n"_s, "inside");
        const QString dest =
            u"smb://"_s + server->Host() + u'/' + server->Share() + u'/' + folder + u'/' + type;
        Ok({u"new"_s, job, u"--source"_s, source, u"--dest"_s, dest, u"--type"_s, type, u"--user"_s,
            server->User(), u"--password-stdin"_s},
           server->Password().toUtf8() + '\n');
        Backup(job);
        // What other clients see on the share.
        EXPECT_EQ(StoredUnder(Served(type), u"Re\uF03A minutes.txt"_s), QByteArrayList{"Re: minutes.txt"});

        // A second run changes one of them, removes one and adds one.
        WriteFileBytes(source + u"/a*b?c"_s, "changed");
        ASSERT_TRUE(QFile::remove(source + u"/pi|pe"_s));
        WriteFileBytes(source + u"/new: \"one\""_s, "new");
        Backup(job);
        const QString log = Ok({u"log"_s, job}).out;
        EXPECT_FALSE(log.contains(u"Retry after"_s)) << log.toStdString();
        EXPECT_FALSE(log.contains(u"ERROR"_s)) << log.toStdString();

        FreshOutput();
        const testing::CliRun restore = Run({u"restore"_s, job, u"--to"_s, Out(), u"--latest"_s});
        EXPECT_EQ(restore.exitCode, 0) << restore.out.toStdString() << restore.err.toStdString();
        EXPECT_EQ(EntriesWithMetadata(Out(type)), EntriesWithMetadata(source));
    }
}

// A name the share refuses for another reason (longer than its file system allows once mapped), or that
// holds a character the mapping makes and so would come back as another name, is left out with one
// error line naming it, and so is each file in a folder of such a name; the rest is backed up and the
// run ends with errors, not cancelled.
TEST_F(CliSmbTest, ANameTheShareRefusesIsLeftOutWithOneLineNamingIt) {
    server = testing::SambaServer::Shared();
    if (!server)
        GTEST_SKIP() << "Samba server unavailable: " << testing::SambaServer::StartFailure().toStdString();
    folder = u"cli-"_s + QString::number(QRandomGenerator::global()->generate());
    ASSERT_TRUE(QDir().mkpath(Served(u"backups"_s)));
    const QString tooLong = QString(250, u'n') + u":::::"_s; // 255 bytes here, 265 on the share
    const QString tooLongFolder = QString(250, u'd') + u":::::"_s;
    const QStringList refused = {tooLong, u"holds \uF03A already"_s, tooLongFolder + u"/in.txt"_s,
                                 tooLongFolder + u"/sub/deep.txt"_s};
    WriteFileBytes(Src(u"Docs/ok: yes.txt"_s), "ok");
    for (const QString& name : refused)
        WriteFileBytes(Src(u"Docs/"_s + name), "refused");
    WriteFileBytes(Src(u"Docs/zz last.txt"_s), "last");
    const QString dest = u"//"_s + server->Host() + u'/' + server->Share() + u'/' + folder + u"/backups"_s;
    Ok({u"new"_s, u"Docs"_s, u"--source"_s, Src(u"Docs"_s), u"--dest"_s, dest, u"--user"_s, server->User(),
        u"--password-stdin"_s},
       server->Password().toUtf8() + '\n');

    const testing::CliRun backup = Run({u"backup"_s, u"Docs"_s});
    EXPECT_EQ(backup.exitCode, 1) << backup.out.toStdString() << backup.err.toStdString();
    const QString log = Ok({u"log"_s, u"Docs"_s}).out;
    const QStringList errors = log.split(u'\n').filter(u"ERROR"_s);
    EXPECT_EQ(errors.size(), refused.size()) << log.toStdString();
    for (const QString& name : refused) {
        const auto namesIt = [&](const QString& line) {
            return line.contains(u"The name cannot be stored on the backup storage:"_s) &&
                   line.endsWith(u"/Docs/"_s + name);
        };
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(), namesIt), 1) << name.toStdString();
    }
    EXPECT_FALSE(log.contains(u"Retry after"_s)) << log.toStdString();
    EXPECT_FALSE(log.contains(u"cancelled"_s)) << log.toStdString();

    FreshOutput();
    Ok({u"restore"_s, u"Docs"_s, u"--to"_s, Out(), u"--latest"_s});
    EXPECT_EQ(TreeContents(Out()),
              (QMap<QString, QByteArray>{{u"Docs/ok: yes.txt"_s, "ok"}, {u"Docs/zz last.txt"_s, "last"}}));
}

// The file the dynamic loader opened for the client library, read from its LD_DEBUG=libs trace.
QString LoadedClientLibrary(const QString& trace) {
    static const QRegularExpression init(uR"(calling init: (\S*/libsmbclient\.so[.0-9]*))"_s);
    return init.match(trace).captured(1);
}

// The client library and the many libraries it needs are loaded only when a job reaches a share; without
// it a share gives a clear error and everything else works.
TEST_F(CliSmbTest, TheClientLibraryIsLoadedOnlyForAShare) {
    WriteFileBytes(Src(u"a.txt"_s), "a");
    Ok({u"new"_s, u"Local"_s, u"--source"_s, Src(), u"--dest"_s, Dest()});
    Ok({u"new"_s, u"Share"_s, u"--source"_s, Src(), u"--dest"_s, u"//127.0.0.1/none/backups"_s});
    QProcessEnvironment traced = QProcessEnvironment::systemEnvironment();
    traced.insert(u"LD_DEBUG"_s, u"libs"_s);
    struct Case {
        QStringList arguments;
        bool loads;
    };
    const Case cases[] = {
        {{u"list"_s}, false},
        {{u"backup"_s, u"Local"_s}, false},
        {{u"points"_s, u"Local"_s}, false},
        {{u"points"_s, u"Share"_s}, true},
    };
    QString library;
    for (const Case& c : cases) {
        const testing::CliRun run = RunIn(traced, c.arguments);
        EXPECT_EQ(run.err.contains(u"libsmbclient"_s), c.loads) << c.arguments.join(u' ').toStdString();
        if (c.loads)
            library = LoadedClientLibrary(run.err);
    }

    // The library hidden in a mount namespace of this run alone.
    ASSERT_FALSE(library.isEmpty());
    QProcess hidden;
    hidden.start(u"unshare"_s,
                 {u"-m"_s, u"sh"_s, u"-c"_s, u"mount --bind /dev/null \"$1\" && shift && exec \"$@\""_s,
                  u"sh"_s, library, QStringLiteral(MORVANE_CLI_PATH), u"points"_s, u"Share"_s});
    ASSERT_TRUE(hidden.waitForFinished(60000));
    const QString err = QString::fromUtf8(hidden.readAllStandardError());
    if (err.contains(u"unshare:"_s) || err.contains(u"mount:"_s))
        GTEST_SKIP() << "no private mount namespace here: " << err.toStdString();
    EXPECT_NE(hidden.exitCode(), 0);
    EXPECT_TRUE(err.contains(u"The SMB client library (libsmbclient.so.0) is not installed"_s) ||
                QString::fromUtf8(hidden.readAllStandardOutput())
                    .contains(u"The SMB client library (libsmbclient.so.0) is not installed"_s))
        << err.toStdString();
}

} // namespace
} // namespace morvane
