#include "fixtures/samba_server.h"
#include "fixtures/temp_home.h"
#include "jobs/job.h"
#include "platform/file_names.h"
#include "storage/file_operation.h"
#include "storage/storage_connection.h"
#include "storage/storage_fs.h"
#include "storage/storage_smb.h"
#include "storage_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::CountLines;
using testing::LogTexts;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// A server on 127.0.0.1 that takes one connection and answers nothing until it is let go.
class SilentServer {
public:
    SilentServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::listen(listener_, 1) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~SilentServer() {
        LetGo();
        ::shutdown(listener_, SHUT_RDWR); // ends an accept that never got a client
        thread_.join();
        ::close(listener_);
    }
    int Port() const { return port_; }
    // True once a client has connected and sent its first bytes.
    bool ClientWaits() {
        return spoken_.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }
    void LetGo() {
        const std::lock_guard lock(lock_);
        letGo_ = true;
        changed_.notify_all();
    }

private:
    void Serve() {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0)
            return;
        char byte = 0;
        if (::recv(client, &byte, 1, 0) == 1)
            spoken_.set_value();
        std::unique_lock lock(lock_);
        changed_.wait_for(lock, std::chrono::seconds(60), [this] { return letGo_; });
        ::close(client);
    }

    int listener_ = -1;
    int port_ = 0;
    std::promise<void> spoken_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool letGo_ = false;
    std::thread thread_;
};

// Shares refuse some characters Linux names may hold; they are stored as U+F000 + the character, as
// other SMB clients store them, and read back as the character. A name that already holds one of those
// private-use characters is refused: it would read back as another name and could take the place of
// the name it would read back as.
TEST(SmbNamesTest, CharactersSharesRefuseBecomePrivateUseCharactersAndBack) {
    struct Case {
        QString name;
        std::optional<QString> onShare;
    };
    const Case cases[] = {
        {u"Re: minutes.txt"_s, u"Re\uF03A minutes.txt"_s},
        {u"a*b?c\"d<e>f|g\\h\ri\nj"_s, u"a\uF02Ab\uF03Fc\uF022d\uF03Ce\uF03Ef\uF07Cg\uF05Ch\uF00Di\uF00Aj"_s},
        {u"plain.txt"_s, u"plain.txt"_s},
        {u"50% done #1 & été;%41 [x]"_s, u"50% done #1 & été;%41 [x]"_s},
        {u"tab\there \u0001\u001F"_s, u"tab\uF009here \uF001\uF01F"_s},
        {u"del\u007F and nul-free"_s, u"del\u007F and nul-free"_s},
        {u"other private use \uF041\uF000\uF020"_s, u"other private use \uF041\uF000\uF020"_s},
        {u"holds \uF03A already"_s, std::nullopt},
        {u"\uF05C"_s, std::nullopt},
        {u"\uF00D\uF00A"_s, std::nullopt},
        {u"\uF009"_s, std::nullopt},
        {NameFromBytes("bad\xFF.txt"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(SmbShareName(c.name), c.onShare);
        if (c.onShare) {
            EXPECT_EQ(NameFromShareName(*c.onShare), c.name);
        }
    }
    // What another client stored reads as the character it stands for.
    EXPECT_EQ(NameFromShareName(u"10\uF03A30 \uF041"_s), u"10:30 \uF041"_s);
}

// A path written with backslashes separates with them up to its first slash; the names joined on after
// it, and every name of the other two forms, may hold a backslash, which is stored as a character.
TEST(SmbNamesTest, BackslashesSeparateOnlyWhereThePathWasWrittenWithThem) {
    const std::pair<QString, QByteArray> cases[] = {
        {u"\\\\h\\s\\d"_s, "smb://h/s/d"},
        {u"\\\\h\\s\\d\\x.txt"_s, "smb://h/s/d/x.txt"},
        {u"\\\\h\\s\\d/job/a\\b"_s, "smb://h/s/d/job/a%EF%81%9Cb"},
        {u"//h/s/d/a\\b/c"_s, "smb://h/s/d/a%EF%81%9Cb/c"},
        {u"smb://h/s/Re: x?"_s, "smb://h/s/Re%EF%80%BA x%EF%80%BF"},
    };
    for (const auto& [path, url] : cases)
        EXPECT_EQ(SmbUrl(path), url) << path.toStdString();
}

// Every file operation against a real SMB share, through a connected job.
class SmbStorageTest : public testing::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        server = testing::SambaServer::Shared();
        if (!server)
            GTEST_SKIP() << "Samba server unavailable: "
                         << testing::SambaServer::StartFailure().toStdString();
        testing::PrepareJob(job, HomePath(u"tmp"_s));
        QDir().mkpath(HomePath(u"tmp/Docs"_s));
        QDir().mkpath(HomePath(u"local"_s));
        folder = u"run-"_s + QString::number(QRandomGenerator::global()->generate());
        QDir().mkpath(Served(QString()));
        job.Settings.DestinationType = dtNetwork;
        job.Settings.DestinationPath = server->UncPath(folder);
        job.Settings.NetworkUsername = server->User();
        job.Settings.NetworkPassword = server->Password();
        ASSERT_TRUE(ConnectToStorage(job).Connected) << LogTexts(job).join(u'\n').toStdString();
        job.Run.LastResult.Log.clear();
    }
    void TearDown() override {
        if (server) {
            DisconnectFromStorage(job);
            QDir(Served(QString())).removeRecursively();
        }
        TempHomeTest::TearDown();
    }
    // The storage path of a name inside this test's folder on the share (joined as the engine joins).
    QString Remote(const QString& relative) const { return job.Settings.DestinationPath + u'/' + relative; }
    // The same entry seen through the server's own folder.
    QString Served(const QString& relative) const {
        return server->ShareFolder() + u'/' + folder + (relative.isEmpty() ? QString() : u'/' + relative);
    }
    QString Local(const QString& name) const { return HomePath(u"local/"_s + name); }

    testing::SambaServer* server = nullptr;
    QString folder;
    TJob_FilesAndFolders job{u"Docs"_s};
};

TEST_F(SmbStorageTest, FileOfSeveralMebibytesMakesTheRoundTripWithProgress) {
    QByteArray content(9 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 131) >> 3);
    WriteFileBytes(Local(u"big.bin"_s), content);
    const TOperationResult up =
        FileOperation(job, atCopyFromLocalToRemoteFile, Local(u"big.bin"_s), Remote(u"big.bin"_s), 0, true);
    ASSERT_EQ(up, orSuccess) << LogTexts(job).join(u'\n').toStdString();
    EXPECT_EQ(job.Run.FileOperationProgress, 100);
    EXPECT_EQ(ReadFileBytes(Served(u"big.bin"_s)), content);
    EXPECT_EQ(job.Run.BackupSize, content.size());

    EXPECT_EQ(
        FileOperation(job, atCopyFromRemoteToLocalFile, Local(u"back.bin"_s), Remote(u"big.bin"_s), 0, true),
        orSuccess);
    EXPECT_EQ(ReadFileBytes(Local(u"back.bin"_s)), content);
    // The share keeps whole seconds.
    EXPECT_EQ(QFileInfo(Local(u"back.bin"_s)).lastModified().toSecsSinceEpoch(),
              QFileInfo(Local(u"big.bin"_s)).lastModified().toSecsSinceEpoch());
    EXPECT_EQ(job.Run.LastResult.ErrorsCount, 0);
}

// The canceller acts only once progress was published, so this also shows progress during a copy.
TEST_F(SmbStorageTest, CancelledUploadKeepsThePreviousFileAndLeavesNoPartialOne) {
    WriteFileBytes(Local(u"big.bin"_s), QByteArray(64 * 1024 * 1024, 'c'));
    WriteFileBytes(Served(u"big.bin"_s), "previous");
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        while (!done && job.Run.FileOperationProgress.load() == 0)
            std::this_thread::yield();
        job.Run.CancelFileOperation = -1;
    });
    const TOperationResult result =
        FileOperation(job, atCopyFromLocalToRemoteFile, Local(u"big.bin"_s), Remote(u"big.bin"_s), 1, true);
    done = true;
    canceller.join();
    EXPECT_EQ(result, orERROR_RemoteAccess);
    EXPECT_EQ(job.Run.LastResult.ErrorsCount, 1);
    EXPECT_EQ(ReadFileBytes(Served(u"big.bin"_s)), "previous");
    EXPECT_EQ(QDir(Served(QString())).entryList(QDir::Files | QDir::Hidden), QStringList{u"big.bin"_s});
}

TEST_F(SmbStorageTest, FolderAndFileActionsOnTheShare) {
    WriteFileBytes(Local(u"a.txt"_s), "alpha");
    EXPECT_EQ(FileOperation(job, atCreateRemoteFolder, QString(), Remote(u"x/y/z"_s), 0, true), orSuccess);
    EXPECT_TRUE(QFileInfo(Served(u"x/y/z"_s)).isDir());
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFileThroughTempFolder, Local(u"a.txt"_s),
                            Remote(u"x/y/z/a.txt"_s), 0, true),
              orSuccess);
    EXPECT_EQ(ReadFileBytes(Served(u"x/y/z/a.txt"_s)), "alpha");
    EXPECT_FALSE(QFile::exists(HomePath(u"tmp/Docs/a.txt"_s)));
    // A storage path written with backslashes only still names its temporary copy by the file name,
    // as the retry's line shows.
    job.Run.LastResult.Log.clear();
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFileThroughTempFolder, Local(u"a.txt"_s),
                            server->UncPath(folder + u"/missing/t.txt"_s), 1, true),
              orERROR_RemoteAccess);
    EXPECT_EQ(CountLines(job, u"Copying the file: "_s + HomePath(u"tmp/Docs/t.txt"_s)), 1);
    EXPECT_TRUE(QDir(HomePath(u"tmp/Docs"_s)).isEmpty());
    job.Run.LastResult.ErrorsCount = 0;

    // Renames of files and folders, refused onto existing entries.
    EXPECT_EQ(
        FileOperation(job, atRenameRemoteFile, Remote(u"x/y/z/b.txt"_s), Remote(u"x/y/z/a.txt"_s), 0, true),
        orSuccess);
    EXPECT_EQ(ReadFileBytes(Served(u"x/y/z/b.txt"_s)), "alpha");
    WriteFileBytes(Served(u"x/y/z/c.txt"_s), "gamma");
    EXPECT_EQ(
        FileOperation(job, atRenameRemoteFile, Remote(u"x/y/z/c.txt"_s), Remote(u"x/y/z/b.txt"_s), 0, true),
        orERROR_RemoteAccess);
    EXPECT_EQ(ReadFileBytes(Served(u"x/y/z/c.txt"_s)), "gamma");
    EXPECT_EQ(FileOperation(job, atRenameRemoteFolder, Remote(u"x/w"_s), Remote(u"x/y"_s), 0, true),
              orSuccess);
    EXPECT_TRUE(QFileInfo(Served(u"x/w/z/b.txt"_s)).isFile());
    QDir().mkpath(Served(u"x/v"_s));
    EXPECT_EQ(FileOperation(job, atRenameRemoteFolder, Remote(u"x/v"_s), Remote(u"x/w"_s), 0, true),
              orERROR_RemoteAccess);
    EXPECT_EQ(CountLines(job, u"ERROR: The specified directory already exists"_s), 1);

    // File removal, then an empty folder and a full one.
    EXPECT_EQ(FileOperation(job, atRemoveRemoteFile, QString(), Remote(u"x/w/z/c.txt"_s), 0, true),
              orSuccess);
    EXPECT_FALSE(QFile::exists(Served(u"x/w/z/c.txt"_s)));
    EXPECT_EQ(FileOperation(job, atRemoveRemoteFile, QString(), Remote(u"x/w/z/c.txt"_s), 0, true),
              orERROR_RemoteAccess);
    EXPECT_EQ(FileOperation(job, atRemoveRemoteEmptyFolder, QString(), Remote(u"x/v"_s), 0, true), orSuccess);
    EXPECT_FALSE(QFile::exists(Served(u"x/v"_s)));
    EXPECT_EQ(FileOperation(job, atRemoveRemoteEmptyFolder, QString(), Remote(u"none"_s), 0, true),
              orSuccess);
    EXPECT_EQ(FileOperation(job, atRemoveRemoteNotEmptyFolder, QString(), Remote(u"x"_s), 0, true),
              orSuccess);
    EXPECT_FALSE(QFile::exists(Served(u"x"_s)));
    EXPECT_EQ(job.Run.LastResult.ErrorsCount, 3);
}

// A copy learns what its source is from the open file and creates a new target exclusively, so what
// lies at either end must still give the error a look by name would have given, and leave no trace.
TEST_F(SmbStorageTest, CopiesFromAFolderOrAMissingFileFailAndAnExistingRestoredFileIsReplaced) {
    QDir().mkpath(Served(u"folder"_s));
    // A folder where a file should be is a missing file, as a look by name says.
    for (const QString& remote : {u"missing.txt"_s, u"folder"_s, u"none/missing.txt"_s}) {
        job.Run.LastResult.Log.clear();
        EXPECT_EQ(
            FileOperation(job, atCopyFromRemoteToLocalFile, Local(u"out.txt"_s), Remote(remote), 0, true),
            orERROR_RemoteAccess)
            << remote.toStdString();
        EXPECT_EQ(CountLines(job, u"ERROR: The file does not exist."_s), 1)
            << LogTexts(job).join(u'\n').toStdString();
        EXPECT_FALSE(QFile::exists(Local(u"out.txt"_s))) << remote.toStdString();
    }
    // A file restored over an existing one replaces it; one stored over an existing read-only one too.
    WriteFileBytes(Served(u"a.txt"_s), "stored");
    WriteFileBytes(Local(u"out.txt"_s), "older");
    EXPECT_EQ(
        FileOperation(job, atCopyFromRemoteToLocalFile, Local(u"out.txt"_s), Remote(u"a.txt"_s), 0, true),
        orSuccess);
    EXPECT_EQ(ReadFileBytes(Local(u"out.txt"_s)), "stored");
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFileThroughTempFolder, Local(u"out.txt"_s),
                            Remote(u"folder/b.txt"_s), 0, true),
              orSuccess);
    WriteFileBytes(Local(u"out.txt"_s), "newer");
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFileThroughTempFolder, Local(u"out.txt"_s),
                            Remote(u"folder/b.txt"_s), 0, true),
              orSuccess);
    EXPECT_EQ(ReadFileBytes(Served(u"folder/b.txt"_s)), "newer");
    EXPECT_EQ(QDir(Served(u"folder"_s)).entryList(QDir::Files | QDir::Hidden), QStringList{u"b.txt"_s});
}

TEST_F(SmbStorageTest, ReadOnlyFilesOnTheShareAreMadeWritableFirst) {
    WriteFileBytes(Local(u"a.txt"_s), "new");
    WriteFileBytes(Local(u"ro.txt"_s), "ro");
    QFile::setPermissions(Local(u"ro.txt"_s), QFile::ReadOwner);
    // A read-only source arrives read-only, as the share shows it.
    EXPECT_EQ(
        FileOperation(job, atCopyFromLocalToRemoteFile, Local(u"ro.txt"_s), Remote(u"a.txt"_s), 0, true),
        orSuccess);
    job.Run.LastResult.Log.clear();
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFile, Local(u"a.txt"_s), Remote(u"a.txt"_s), 0, true),
              orSuccess);
    EXPECT_EQ(CountLines(job, u"Removing the read-only attribute: "_s + Remote(u"a.txt"_s)), 1);
    EXPECT_EQ(ReadFileBytes(Served(u"a.txt"_s)), "new");
}

// Both file systems answer a removal alike: what is left throws, a folder already gone does not.
TEST_F(SmbStorageTest, RemovalsThrowWhenSomethingIsLeftOnTheShareAndLocally) {
    struct TSide {
        const char* Name;
        std::unique_ptr<IStorageFileSystem> Fs;
        QString Root;    // as the file system is given it
        QString Checked; // the same folder as this process sees it
    };
    QDir().mkpath(Local(u"side"_s));
    TSide sides[] = {
        {"share", MakeSmbFileSystem(*job.NetworkConnection->Context()), Remote(u"side"_s), Served(u"side"_s)},
        {"local", MakeLocalFileSystem(), Local(u"side"_s), Local(u"side"_s)},
    };
    QDir().mkpath(Served(u"side"_s));
    for (TSide& side : sides) {
        SCOPED_TRACE(side.Name);
        IStorageFileSystem& fs = *side.Fs;
        QDir().mkpath(side.Checked + u"/full/deeper"_s);
        WriteFileBytes(side.Checked + u"/full/deeper/a.txt"_s, "a");
        QDir().mkpath(side.Checked + u"/empty"_s);

        EXPECT_THROW(fs.RemoveEmptyDirectory(side.Root + u"/full"_s), TStorageError);
        EXPECT_TRUE(QFile::exists(side.Checked + u"/full/deeper/a.txt"_s));
        EXPECT_NO_THROW(fs.RemoveEmptyDirectory(side.Root + u"/empty"_s));
        EXPECT_FALSE(QFile::exists(side.Checked + u"/empty"_s));
        EXPECT_NO_THROW(fs.RemoveTree(side.Root + u"/full"_s));
        EXPECT_FALSE(QFile::exists(side.Checked + u"/full"_s));
        EXPECT_NO_THROW(fs.RemoveTree(side.Root + u"/full"_s)); // already gone
        try {
            fs.RemoveEmptyDirectory(side.Root + u"/never there"_s);
            ADD_FAILURE() << "a missing folder was removed";
        } catch (const TStorageError& error) {
            EXPECT_EQ(error.Code, ENOENT);
        }
    }
}

// Names read back from the share (to remove a folder's contents) must be the names written: a U+FEFF
// that starts one is a character of the name, not a byte-order mark.
TEST_F(SmbStorageTest, NamesThatNeedEscapingReachTheShareUnchanged) {
    WriteFileBytes(Local(u"n.txt"_s), "n");
    for (const QString& name : {u"50% done #1 & été;%41.txt"_s, u"\uFEFFmarked.txt"_s}) {
        EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFileThroughTempFolder, Local(u"n.txt"_s),
                                Remote(name), 0, true),
                  orSuccess)
            << LogTexts(job).join(u'\n').toStdString();
        EXPECT_EQ(ReadFileBytes(Served(name)), "n") << name.toStdString();
    }
    EXPECT_EQ(
        FileOperation(job, atRemoveRemoteNotEmptyFolder, QString(), job.Settings.DestinationPath, 0, true),
        orSuccess);
    EXPECT_FALSE(QFile::exists(Served(QString())));
}

// Names with characters shares refuse are written under their private-use characters, which other
// clients see, and a listing of the share gives back the names written.
TEST_F(SmbStorageTest, NamesWithCharactersSharesRefuseAreListedAsWritten) {
    WriteFileBytes(Local(u"n.txt"_s), "n");
    const QStringList names = {u"Re: x"_s, u"a\\b"_s, u"lf\n|"_s, u"\uF041 kept"_s};
    EXPECT_EQ(FileOperation(job, atCreateRemoteFolder, QString(), Remote(u"d: 1"_s), 0, true), orSuccess);
    for (const QString& name : names) {
        EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFileThroughTempFolder, Local(u"n.txt"_s),
                                Remote(u"d: 1/"_s + name), 0, true),
                  orSuccess)
            << LogTexts(job).join(u'\n').toStdString();
    }
    EXPECT_EQ(QDir(Served(u"d\uF03A 1"_s)).entryList(QDir::Files, QDir::Name),
              (QStringList{u"Re\uF03A x"_s, u"a\uF05Cb"_s, u"lf\uF00A\uF07C"_s, u"\uF041 kept"_s}));
    QStringList listed;
    for (const TStorageListEntry& entry :
         MakeSmbFileSystem(*job.NetworkConnection->Context())->List(Remote(u"d: 1"_s)))
        listed.append(entry.Name);
    listed.sort();
    QStringList expected = names;
    expected.sort();
    EXPECT_EQ(listed, expected);
}

// A share names its files in Unicode, so a local name whose bytes are not UTF-8 has no name there:
// that is said once, without retries, and the entry is left out (a folder is simply not made).
TEST_F(SmbStorageTest, ANameThatIsNotUtf8IsRefusedAtOnce) {
    const QString name = NameFromBytes("bad\xFF.txt");
    WriteFileBytes(Local(u"n.txt"_s), "n");
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFile, Local(u"n.txt"_s), Remote(name), 3, true),
              orERROR_LocalAccess);
    EXPECT_EQ(CountLines(job, u"ERROR: The name cannot be stored on the backup storage: "_s + Remote(name)),
              1)
        << LogTexts(job).join(u'\n').toStdString();
    EXPECT_EQ(CountLines(job, u"Retry after"_s), 0);
    EXPECT_EQ(FileOperation(job, atCreateRemoteFolder, QString(), Remote(name + u"/sub"_s), 0, true),
              orSuccess);
    EXPECT_TRUE(QDir(Served(QString())).isEmpty());
}

// A name the share refuses for a reason of its own, such as one longer than its file system takes once
// mapped, is said once with the name, without retries, and left out.
TEST_F(SmbStorageTest, ANameTheShareRefusesIsLeftOutAtOnce) {
    const QString tooLong = QString(250, u'n') + u":::::"_s; // 255 bytes here, 265 on the share
    WriteFileBytes(Local(u"n.txt"_s), "n");
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFileThroughTempFolder, Local(u"n.txt"_s),
                            Remote(tooLong), 3, true),
              orERROR_LocalAccess);
    EXPECT_EQ(
        CountLines(job, u"ERROR: The name cannot be stored on the backup storage: "_s + Remote(tooLong)), 1)
        << LogTexts(job).join(u'\n').toStdString();
    EXPECT_EQ(CountLines(job, u"Retry after"_s), 0);
    EXPECT_EQ(job.Run.LastResult.ErrorsCount, 1);
    // So is a file in a folder of such a name, which is not made.
    job.Run.LastResult.Log.clear();
    EXPECT_EQ(FileOperation(job, atCreateRemoteFolder, QString(), Remote(tooLong), 3, true), orSuccess);
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFileThroughTempFolder, Local(u"n.txt"_s),
                            Remote(tooLong + u"/in.txt"_s), 3, true),
              orERROR_LocalAccess);
    EXPECT_EQ(CountLines(job, u"ERROR: The name cannot be stored on the backup storage: "_s +
                                  Remote(tooLong + u"/in.txt"_s)),
              1)
        << LogTexts(job).join(u'\n').toStdString();
    EXPECT_EQ(CountLines(job, u"Retry after"_s), 0);
    EXPECT_TRUE(QDir(Served(QString())).isEmpty());
}

// Earlier versions made a folder whose name holds a backslash as nested folders, and stored a name that
// holds one of the private-use characters as it is: a restore of their backups still finds those files,
// and a file stored since in the present form is found first.
TEST_F(SmbStorageTest, FilesStoredByEarlierVersionsAreStillRead) {
    struct Case {
        QString name;
        QString earlier; // as the share's folder holds it
        QString now;
    };
    const Case cases[] = {
        {u"a\\b/f.txt"_s, u"a/b/f.txt"_s, u"a\uF05Cb/f.txt"_s},
        {u"held \uF03A.txt"_s, u"held \uF03A.txt"_s, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        WriteFileBytes(Served(c.earlier), "earlier");
        EXPECT_EQ(
            FileOperation(job, atCopyFromRemoteToLocalFile, Local(u"out.txt"_s), Remote(c.name), 0, true),
            orSuccess)
            << LogTexts(job).join(u'\n').toStdString();
        EXPECT_EQ(ReadFileBytes(Local(u"out.txt"_s)), "earlier");
        if (c.now.isEmpty())
            continue;
        WriteFileBytes(Served(c.now), "now");
        EXPECT_EQ(
            FileOperation(job, atCopyFromRemoteToLocalFile, Local(u"out.txt"_s), Remote(c.name), 0, true),
            orSuccess);
        EXPECT_EQ(ReadFileBytes(Local(u"out.txt"_s)), "now");
    }
    EXPECT_EQ(job.Run.LastResult.ErrorsCount, 0);
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

// Two jobs on one share at once, each on its own thread with its own connection, as two running
// backups do. The client library shares its temporary-memory frames between contexts, so this
// crashes in most runs when only the creation and release of contexts is serialised
// (bench/smb_threads.sh shows the same with the library alone).
TEST_F(SmbStorageTest, TwoJobsUseTheShareAtOnceFromTheirOwnThreads) {
    const QByteArray content(2 * 1024 * 1024 + 5, 'j');
    WriteFileBytes(Local(u"j.bin"_s), content);
    auto runJob = [&](const QString& name, TOperationResult* results) {
        TJob_FilesAndFolders other(name);
        testing::PrepareJob(other, HomePath(u"tmp"_s));
        other.Settings.DestinationType = dtNetwork;
        other.Settings.DestinationPath = job.Settings.DestinationPath;
        other.Settings.NetworkUsername = server->User();
        other.Settings.NetworkPassword = server->Password();
        ConnectToStorage(other);
        results[0] =
            FileOperation(other, atCopyFromLocalToRemoteFile, Local(u"j.bin"_s), Remote(name), 1, true);
        results[1] = FileOperation(other, atCopyFromRemoteToLocalFile, Local(name), Remote(name), 1, true);
        DisconnectFromStorage(other);
    };
    TOperationResult first[2] = {orERROR_LocalAccess, orERROR_LocalAccess};
    TOperationResult second[2] = {orERROR_LocalAccess, orERROR_LocalAccess};
    std::thread one(runJob, u"One"_s, first);
    std::thread two(runJob, u"Two"_s, second);
    one.join();
    two.join();
    for (const TOperationResult result : {first[0], first[1], second[0], second[1]})
        EXPECT_EQ(result, orSuccess);
    EXPECT_EQ(ReadFileBytes(Served(u"One"_s)), content);
    EXPECT_EQ(ReadFileBytes(Local(u"Two"_s)), content);
    // The two jobs did not take turns: each thread had the library's temporary memory to itself.
    EXPECT_TRUE(SmbCallsMayOverlap());
}

TEST_F(SmbStorageTest, AJobCopiesWhileAnotherWaitsForAServerThatDoesNotAnswer) {
    const QByteArray content(300 * 1024 + 3, 'w');
    WriteFileBytes(Local(u"w.bin"_s), content);
    SilentServer silent;
    std::atomic<bool> otherReturned{false};
    std::thread other([&] {
        TSmbContext context{QString(), QString()};
        SmbCheckShare(context, u"\\\\127.0.0.1:%1\\share"_s.arg(silent.Port()));
        otherReturned = true;
    });
    ASSERT_TRUE(silent.ClientWaits());
    const TOperationResult copied =
        FileOperation(job, atCopyFromLocalToRemoteFile, Local(u"w.bin"_s), Remote(u"w.bin"_s), 0, true);
    const bool otherStillWaited = !otherReturned;
    silent.LetGo();
    other.join();
    EXPECT_EQ(copied, orSuccess) << LogTexts(job).join(u'\n').toStdString();
    EXPECT_EQ(ReadFileBytes(Served(u"w.bin"_s)), content);
    // The copy did not wait for the other job's connection to end.
    EXPECT_TRUE(otherStillWaited);
}

} // namespace
} // namespace morvane
