// Damaged and hostile job files: the readers must refuse them cleanly, never crash, never read past
// the end or allocate without bound.

#include "fixtures/image_builder.h"
#include "fixtures/sample_jobs.h"
#include "fixtures/temp_home.h"
#include "formats/file_image.h"
#include "jobs/job.h"
#include "jobs/job_file.h"

#include <random>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::ImageBuilder;
using testing::WriteFileBytes;

class HostileJobFileTest : public testing::TempHomeTest {
protected:
    // The one path that each test in this class writes and loads again, so every image replaces
    // the last.
    QString Path() const { return AppDir() + u"/H.qkd"_s; }

    // Loads the plain image through every reader; returns whether the local reader accepted it.
    bool LoadEverywhere(const QByteArray& plain) {
        // Damage is made in the plain image and scrambled afterwards, so the readers meet it in
        // the fields themselves once they have unscrambled the file.
        WriteFileBytes(Path(), ScrambleFileImage(plain));
        GetJobFileKind(Path());
        TJob_FilesAndFolders files(u"H"_s);
        TJob_DriveImage drive(u"H"_s);
        // Only the verdict of the files reader is handed back. The drive image reader gets the
        // same bytes just to show that it survives them.
        const bool accepted = files.LoadLocalJobFile(Path());
        drive.LoadLocalJobFile(Path());
        TBackupChainState chain;
        // The storage readers report bad data by throwing. Only TFileImageError is swallowed, so
        // any other exception still fails the test.
        try {
            files.LoadRemoteJobFile(Path(), true, chain);
        } catch (const TFileImageError&) {
        }
        try {
            drive.LoadRemoteJobFile(Path(), true);
        } catch (const TFileImageError&) {
        }
        // Refused local loads leave event texts behind; taking them here keeps them from piling up
        // over hundreds of calls.
        TakeEventTexts();
        return accepted;
    }

    QByteArray SavedPlainImage(TJob_FilesAndFolders& job) {
        job.SaveLocalJobFile(Path());
        return UnscrambleFileImage(testing::ReadFileBytes(Path()));
    }
};

TEST_F(HostileJobFileTest, EveryTruncationIsRefused) {
    auto job = testing::SampleFilesJob(u"H"_s);
    const QByteArray plain = SavedPlainImage(*job);
    // Tries each proper prefix, from the empty file to one byte short. The full image loading
    // below shows that the cut is what causes the refusals.
    for (qsizetype length = 0; length < plain.size(); ++length)
        EXPECT_FALSE(LoadEverywhere(plain.left(length))) << "length " << length;
    EXPECT_TRUE(LoadEverywhere(plain));
}

TEST_F(HostileJobFileTest, RandomDamageNeverCrashes) {
    auto job = testing::SampleFilesJob(u"H"_s);
    const QByteArray plain = SavedPlainImage(*job);
    // The fixed seed repeats the same damage on every run, so a failing round can be reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        QByteArray damaged = plain;
        // Between one and four bytes are overwritten: one in round 0, four in round 3, one again
        // in round 4.
        for (int flips = 1 + round % 4; flips > 0; --flips)
            damaged[random() % damaged.size()] = static_cast<char>(random());
        // The verdict is ignored, because a changed byte may still leave a readable job.
        LoadEverywhere(damaged);
    }
}

struct CraftedCase {
    const char* what;
    int32_t logListCount;
    int32_t pathLength;
    int32_t backupType;
    bool accepted;
};

// A files job image whose log-list count, destination-path length and backup type are chosen.
QByteArray Crafted(const CraftedCase& c) {
    ImageBuilder b;
    b.I32(5).I32(1).F64(1).F64(2).B8(0).I32(0).I32(0);
    // A positive count is followed by exactly one string, so 1 is a true count and 0x7FFFFFFF
    // promises far more than the file holds.
    b.I32(c.logListCount);
    if (c.logListCount > 0)
        b.Str(u"2025-01-01 00;00;00"_s);
    b.I32(0);              // history
    b.I32(0).B8(0).I32(0); // sources, filter, extensions
    b.I32(c.pathLength);   // destination path: only the length, no text
    b.I32(0).I32(0).I32(0).I32(c.backupType).I32(5).I32(10).B8(0);
    b.I32(0).Zeros(38).I32(0).F64(0).B8(0).B8(0);
    return b.bytes;
}

TEST_F(HostileJobFileTest, CraftedCountsAndValues) {
    // The low byte of 0x102 is 2, the type of the well-formed case, so it loads; 7 matches no type
    // and is refused.
    const CraftedCase cases[] = {
        {"well-formed", 1, 0, 2, true},
        {"negative list count reads as an empty list", -1, 0, 2, true},
        {"negative string length reads as an empty string", 0, -100, 2, true},
        {"list count beyond the file", 0x7FFFFFFF, 0, 2, false},
        {"string length beyond the file", 0, 0x7FFFFFFF, 2, false},
        {"backup type with no such value", 0, 0, 7, false},
        {"backup type whose low byte is valid", 0, 0, 0x102, true},
    };
    for (const CraftedCase& c : cases) {
        WriteFileBytes(Path(), ScrambleFileImage(Crafted(c)));
        TJob_FilesAndFolders job(u"H"_s);
        EXPECT_EQ(job.LoadLocalJobFile(Path()), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_TRUE(job.Settings.DestinationPath.isEmpty()) << c.what;
        }
        TakeEventTexts();
    }
}

TEST_F(HostileJobFileTest, UnknownKindIsNotAJobOfEitherKind) {
    ImageBuilder b;
    b.I32(5).I32(9);
    WriteFileBytes(Path(), b.Scrambled());
    // GetJobFileKind hands back the stored number as it is; turning down an unknown kind is left
    // to the loaders.
    EXPECT_EQ(GetJobFileKind(Path()), 9);
    TJob_FilesAndFolders files(u"H"_s);
    TJob_DriveImage drive(u"H"_s);
    EXPECT_FALSE(files.LoadLocalJobFile(Path()));
    EXPECT_FALSE(drive.LoadLocalJobFile(Path()));
}

} // namespace
} // namespace morvane
