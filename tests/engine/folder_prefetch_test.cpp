// Folders listed ahead of a walk: whatever the listing thread did, the walk must read exactly what it
// reads on its own, and never hang.

#include "engine/folder_prefetch.h"

#include "fixtures/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::WriteFileBytes;
using TEnters = TFolderPrefetch::TEnters;

struct TWalked {
    QStringList Lines; // "path: entry, entry, ..." for every folder the walk entered, in its order
    int Served = 0;    // folders whose listing came from the prefetch
};

QString Describe(const TDirectoryEntry& entry) {
    return u"%1 %2 %3 %4"_s.arg(entry.Name)
        .arg(static_cast<int>(entry.EntryType))
        .arg(entry.Size)
        .arg(entry.LastWrite.tv_sec);
}

// Walks the tree as the source scanner does: a folder's entries first, then the folders among them
// that `enters` lets in, each opened below its parent.
void WalkOpen(TDirectoryReader& reader, const QString& path, const TEnters& enters, TFolderPrefetch* prefetch,
              TWalked& walked) {
    if (prefetch && prefetch->Serve(path, reader))
        ++walked.Served;
    QStringList entries;
    std::vector<TListedDirectoryEntry> folders;
    TListedDirectoryEntry listed;
    while (reader.Next(listed.Entry, listed.RawName)) {
        entries.append(Describe(listed.Entry));
        if (listed.Entry.EntryType == TDirectoryEntry::Type::Directory && enters(path, listed.Entry))
            folders.push_back(listed);
    }
    entries.sort();
    walked.Lines.append(path + u": "_s + entries.join(u", "_s));
    for (const TListedDirectoryEntry& folder : folders) {
        TDirectoryReader child(reader, folder.RawName);
        if (child.Error() == 0)
            WalkOpen(child, path + folder.Entry.Name + u'/', enters, prefetch, walked);
    }
}

TWalked Walk(const QString& root, const TEnters& enters, TFolderPrefetch* prefetch = nullptr) {
    TWalked walked;
    TDirectoryReader reader(root);
    if (reader.Error() == 0)
        WalkOpen(reader, root + u'/', enters, prefetch, walked);
    return walked;
}

const TEnters EveryFolder = [](const QString&, const TDirectoryEntry&) {
    return true;
};
const TEnters NotSkipped = [](const QString&, const TDirectoryEntry& entry) {
    return !entry.Name.startsWith(u"skip"_s);
};

class FolderPrefetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath(u"Tree"_s);
        for (const QString& file : {u"a.txt"_s, u"one/b.txt"_s, u"one/two/c.txt"_s, u"one/two/three/d.txt"_s,
                                    u"skip/e.txt"_s, u"skip/inner/f.txt"_s, u"after/g.txt"_s,
                                    u"after/skip-too/h.txt"_s, u".hidden/i.txt"_s, u"last/j.txt"_s})
            WriteFileBytes(Path(file), file.toUtf8().repeated(file.size()));
        ASSERT_TRUE(QDir().mkpath(Path(u"empty"_s)));
        ASSERT_TRUE(QFile::link(Path(u"one"_s), Path(u"link-to-one"_s)));
    }

    QString Path(const QString& relative) const { return root + u'/' + relative; }

    QTemporaryDir dir;
    QString root;
};

struct PrefetchCase {
    const char* name;
    TEnters prefetchEnters; // what the listing thread enters
    TEnters walkEnters;     // what the walk enters
    TFolderPrefetchLimits limits;
    bool waitFirst;            // let the listing thread finish (or fill up) before the walk starts
    std::optional<int> served; // folders served from the prefetch, where that is certain
};

TEST_F(FolderPrefetchTest, TheWalkReadsWhatItReadsAlone) {
    const TFolderPrefetchLimits small{2, 64 * 1024 * 1024, 32};
    const TFolderPrefetchLimits shallow{4096, 64 * 1024 * 1024, 1};
    const TFolderPrefetchLimits fewBytes{4096, 10, 32};
    const PrefetchCase cases[] = {
        {"EveryFolderListedAhead", EveryFolder, EveryFolder, {}, true, 11},
        {"WalkSkipsFoldersTheListingEnters", EveryFolder, NotSkipped, {}, true, 8},
        {"ListingSkipsWhatTheWalkSkips", NotSkipped, NotSkipped, {}, true, 8},
        // Folders below the depth limit are read by the walk itself.
        {"DepthLimit", EveryFolder, EveryFolder, shallow, true, 7},
        {"WalkAlongsideTheListing", EveryFolder, EveryFolder, {}, false, {}},
        {"FewEntriesAhead", EveryFolder, NotSkipped, small, false, {}},
        {"FewBytesAhead", EveryFolder, EveryFolder, fewBytes, true, {}},
    };
    for (const PrefetchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TWalked alone = Walk(root, c.walkEnters);
        TFolderPrefetch prefetch(root, c.prefetchEnters, c.limits);
        if (c.waitFirst)
            prefetch.WaitUntilIdle();
        const TWalked withPrefetch = Walk(root, c.walkEnters, &prefetch);
        EXPECT_EQ(withPrefetch.Lines, alone.Lines);
        if (c.served) {
            EXPECT_EQ(withPrefetch.Served, *c.served);
        }
    }
}

TEST_F(FolderPrefetchTest, AFolderReplacedAfterItsListingIsReadAgain) {
    TFolderPrefetch prefetch(root, EveryFolder);
    prefetch.WaitUntilIdle();
    ASSERT_TRUE(QDir().rename(Path(u"one"_s), Path(u"old-one"_s)));
    WriteFileBytes(Path(u"one/new.txt"_s), "new");
    WriteFileBytes(Path(u"last/k.txt"_s), "added after the listing");

    const TWalked withPrefetch = Walk(root, EveryFolder, &prefetch);
    const TWalked alone = Walk(root, EveryFolder);
    const auto lineOf = [](const TWalked& walked, const QString& folder) {
        const QStringList lines = walked.Lines.filter(folder + u": "_s);
        return lines.size() == 1 ? lines[0] : QString();
    };
    // The new "one" is another folder: read anew. "last" is the same folder, served as it was listed.
    EXPECT_EQ(lineOf(withPrefetch, Path(u"one/"_s)), lineOf(alone, Path(u"one/"_s)));
    EXPECT_TRUE(lineOf(withPrefetch, Path(u"one/"_s)).contains(u"new.txt"_s));
    EXPECT_TRUE(lineOf(alone, Path(u"last/"_s)).contains(u"k.txt"_s));
    EXPECT_FALSE(lineOf(withPrefetch, Path(u"last/"_s)).contains(u"k.txt"_s));
    // The root was listed before the rename, so the walk meets "one" and not "old-one", as a walk
    // that had read the root at that moment would.
    EXPECT_TRUE(withPrefetch.Lines.filter(u"old-one"_s).isEmpty());
    EXPECT_EQ(withPrefetch.Served, 8); // the root and the folders outside "one"
}

TEST_F(FolderPrefetchTest, ARootMissingWhenListedLeavesTheWalkToItself) {
    const QString later = dir.filePath(u"Later"_s);
    TFolderPrefetch prefetch(later, EveryFolder);
    prefetch.WaitUntilIdle();
    WriteFileBytes(later + u"/x.txt"_s, "x");
    const TWalked walked = Walk(later, EveryFolder, &prefetch);
    EXPECT_EQ(walked.Served, 0);
    EXPECT_EQ(walked.Lines, Walk(later, EveryFolder).Lines);
}

TEST_F(FolderPrefetchTest, AWalkThatStopsEarlyEndsTheListing) {
    for (int i = 0; i < 50; ++i)
        WriteFileBytes(Path(u"many/f%1/x.txt"_s.arg(i)), "x");
    const TFolderPrefetchLimits small{3, 64 * 1024 * 1024, 32};
    auto prefetch = std::make_unique<TFolderPrefetch>(root, EveryFolder, small);
    TDirectoryReader reader(root);
    prefetch->Serve(root + u'/', reader);
    prefetch.reset(); // must return although the listing thread waits for room
    EXPECT_EQ(reader.Error(), 0);
}

// A source on a mount that stopped answering holds the listing thread in a look-up; the end of the
// run must not wait for it.
TEST_F(FolderPrefetchTest, ALookUpThatHangsDoesNotHoldUpTheEnd) {
    auto inLookUp = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    std::promise<void> answer;
    const TEnters hangs = [inLookUp, once, answered = answer.get_future().share()](const QString&,
                                                                                   const TDirectoryEntry&) {
        std::call_once(*once, [&] { inLookUp->set_value(); });
        answered.wait();
        return true;
    };
    const auto start = std::chrono::steady_clock::now();
    {
        TFolderPrefetch prefetch(root, hangs);
        inLookUp->get_future().wait();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    answer.set_value(); // the thread left behind ends by itself
}

} // namespace
} // namespace morvane
