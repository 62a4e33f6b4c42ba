// Finds out which calls of the SMB client library may run on several threads at once, each thread
// with a client context (and so a connection) of its own. Every thread creates its context, stores
// files in a folder of its own, sets their times, reads them back, lists the folder and removes it.
//
// Usage: morvane_smb_threads URL USER PASSWORD THREADS FILES LOCKING
//   URL      a writable folder on a share, smb://host:port/share/folder (must exist)
//   LOCKING  "contexts": only creating and freeing a context is serialised
//            "threads":  the same, after giving the library its thread functions
//                        (smb_thread_functions.h), and making a connection serialised too
//            "every":    every call into the library is serialised
// Exits 0 when every file made the round trip; a fault in the library ends the process.
#include "storage/smb_thread_functions.h"

#include <libsmbclient.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

std::string user, password;
std::recursive_mutex libraryLock;
bool lockEveryCall = false;
bool serialiseConnecting = false;
std::atomic<int> failures{0};
smbc_get_cached_srv_fn findCachedServer = nullptr;
thread_local int connectLocks = 0;

// Held for context creation and release always, and around every other call when asked.
class Guard {
public:
    explicit Guard(bool take) {
        if (take)
            lock_.emplace(libraryLock);
    }
    ~Guard() {
        for (; connectLocks > 0; --connectLocks)
            libraryLock.unlock();
    }

private:
    std::optional<std::lock_guard<std::recursive_mutex>> lock_;
};

void Authenticate(SMBCCTX*, const char*, const char*, char*, int, char* userOut, int userSize,
                  char* passwordOut, int passwordSize) {
    std::snprintf(userOut, static_cast<size_t>(userSize), "%s", user.c_str());
    std::snprintf(passwordOut, static_cast<size_t>(passwordSize), "%s", password.c_str());
}

// The library looks for a server in its cache under a default user name, then asks for the
// credentials and looks again under the name given; a miss then means it connects, under the lock.
SMBCSRV* FindOrConnect(SMBCCTX* c, const char* server, const char* share, const char* workgroup,
                       const char* userName) {
    SMBCSRV* found = findCachedServer(c, server, share, workgroup, userName);
    if (found) {
        for (; connectLocks > 0; --connectLocks)
            libraryLock.unlock();
    } else if (userName && user == userName && connectLocks == 0) {
        libraryLock.lock();
        ++connectLocks;
    }
    return found;
}

void Fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(errno));
    ++failures;
}

void StoreAndCheck(SMBCCTX* c, const std::string& path, const std::vector<char>& content) {
    {
        Guard guard(lockEveryCall);
        SMBCFILE* file = smbc_getFunctionOpen(c)(c, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (!file)
            return Fail("open " + path);
        if (smbc_getFunctionWrite(c)(c, file, content.data(), content.size()) !=
            static_cast<ssize_t>(content.size()))
            Fail("write " + path);
        smbc_getFunctionClose(c)(c, file);
    }
    {
        Guard guard(lockEveryCall);
        struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
        if (smbc_getFunctionUtimes(c)(c, path.c_str(), times) != 0)
            Fail("utimes " + path);
    }
    Guard guard(lockEveryCall);
    struct stat info {};
    if (smbc_getFunctionStat(c)(c, path.c_str(), &info) != 0 ||
        info.st_size != static_cast<off_t>(content.size()))
        return Fail("stat " + path);
    SMBCFILE* file = smbc_getFunctionOpen(c)(c, path.c_str(), O_RDONLY, 0);
    if (!file)
        return Fail("reopen " + path);
    std::vector<char> back(content.size());
    if (smbc_getFunctionRead(c)(c, file, back.data(), back.size()) != static_cast<ssize_t>(back.size()) ||
        back != content)
        Fail("read back " + path);
    smbc_getFunctionClose(c)(c, file);
}

int ListAndRemove(SMBCCTX* c, const std::string& folder) {
    Guard guard(lockEveryCall);
    int listed = 0;
    if (SMBCFILE* dir = smbc_getFunctionOpendir(c)(c, folder.c_str())) {
        while (const smbc_dirent* entry = smbc_getFunctionReaddir(c)(c, dir)) {
            if (entry->smbc_type != SMBC_FILE)
                continue;
            ++listed;
            smbc_getFunctionUnlink(c)(c, (folder + '/' + entry->name).c_str());
        }
        smbc_getFunctionClosedir(c)(c, dir);
    }
    smbc_getFunctionRmdir(c)(c, folder.c_str());
    return listed;
}

void Worker(const std::string& base, int id, int files) {
    SMBCCTX* c = nullptr;
    {
        Guard guard(true);
        c = smbc_new_context();
        smbc_setFunctionAuthDataWithContext(c, &Authenticate);
        smbc_setOptionNoAutoAnonymousLogin(c, 1);
        if (serialiseConnecting) {
            findCachedServer = smbc_getFunctionGetCachedServer(c);
            smbc_setFunctionGetCachedServer(c, &FindOrConnect);
        }
        if (!smbc_init_context(c))
            return Fail("init_context");
    }
    const std::string folder = base + "/thread" + std::to_string(id);
    {
        Guard guard(lockEveryCall);
        if (smbc_getFunctionMkdir(c)(c, folder.c_str(), 0777) != 0)
            Fail("mkdir " + folder);
    }
    const std::vector<char> content(64 * 1024, static_cast<char>('a' + id % 26));
    for (int i = 0; i < files; ++i)
        StoreAndCheck(c, folder + "/file" + std::to_string(i), content);
    if (const int listed = ListAndRemove(c, folder); listed != files)
        Fail("listed " + std::to_string(listed) + " of " + std::to_string(files));
    Guard guard(true);
    smbc_free_context(c, 1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s URL USER PASSWORD THREADS FILES contexts|threads|every\n", argv[0]);
        return 64;
    }
    const std::string base = argv[1];
    user = argv[2];
    password = argv[3];
    const int threads = std::atoi(argv[4]);
    const int files = std::atoi(argv[5]);
    lockEveryCall = std::strcmp(argv[6], "every") == 0;
    serialiseConnecting = std::strcmp(argv[6], "threads") == 0;
    if (serialiseConnecting && !morvane::GiveSmbThreadFunctions(RTLD_DEFAULT)) {
        std::fprintf(stderr, "the library's thread functions cannot be set\n");
        return 1;
    }
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(Worker, base, t, files);
    for (std::thread& worker : workers)
        worker.join();
    std::printf("%d threads x %d files: %d failures\n", threads, files, failures.load());
    return failures == 0 ? 0 : 1;
}
