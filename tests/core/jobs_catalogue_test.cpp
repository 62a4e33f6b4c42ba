/*
 * Exercises a job catalogue against real files in a temporary home. Each job has a file of its
 * own, while a separate list file holds just the names, one per line, and so fixes the order. The
 * tests fill one catalogue through AddSaved, write the list by SaveJobsList, by a move or by hand,
 * then load a second catalogue from the same directory to see what reached the disk. AddSaved does
 * not write the list, so a test that reloads has to do that first.
 */
#include "core/jobs_catalogue.h"
#include "fixtures/sample_jobs.h"
#include "fixtures/temp_home.h"

#include <QDir>
#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

// One row of the name table. The trimmed text is expected for rejected names too, so CheckNewName
// has to fill it in whatever its verdict.
struct NameCase {
    QString typed;
    TJobNameCheck expected;
    QString trimmed;
};

class JobsCatalogueTest : public testing::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        catalogue = std::make_unique<TJobsCatalogue>(AppDir());
    }

    // Adds a job of the sample kind and saves its file.
    TJob& AddSaved(const QString& name, bool driveImage = false) {
        // Saving comes before Append because the move leaves this pointer null. EXPECT is used
        // since ASSERT returns without a value, which a function returning a reference cannot do.
        // The returned reference is to the job now held by the catalogue, so changes made through
        // it are seen there.
        std::unique_ptr<TJob> job;
        if (driveImage)
            job = testing::SampleDriveJob(name);
        else
            job = testing::SampleFilesJob(name);
        EXPECT_TRUE(SaveLocalJobFile(*job, catalogue->JobFilePath(name)));
        return catalogue->Append(std::move(job));
    }

    // Takes the catalogue as a parameter so that the fixture's own and a freshly loaded one can be
    // compared in the same way.
    QStringList Names(const TJobsCatalogue& c) const {
        QStringList names;
        for (int i = 0; i < c.Count(); ++i)
            names.append(c.At(i).JobName);
        return names;
    }

    std::unique_ptr<TJobsCatalogue> catalogue;
};

TEST_F(JobsCatalogueTest, NameRules) {
    AddSaved(u"Photos"_s);
    AddSaved(u"Été"_s);
    // Photos and Été are the names already in use. ASCII case is ignored, so PHOTOS clashes, but
    // ÉTÉ does not: its last letter differs from é. The limit is 200 bytes: 100 é take two bytes
    // each and just fit, and one more n makes 201. Line breaks are trimmed at the ends but
    // forbidden inside, and "." and ".." are refused while "..." passes.
    const NameCase cases[] = {
        {u"Documents"_s, TJobNameCheck::Ok, u"Documents"_s},
        {u"  \tDocuments \r\n"_s, TJobNameCheck::Ok, u"Documents"_s},
        {u"   "_s, TJobNameCheck::Empty, QString()},
        {QString(), TJobNameCheck::Empty, QString()},
        {u"a<b"_s, TJobNameCheck::ForbiddenSymbols, u"a<b"_s},
        {u"a>b"_s, TJobNameCheck::ForbiddenSymbols, u"a>b"_s},
        {u"C:"_s, TJobNameCheck::ForbiddenSymbols, u"C:"_s},
        {u"say \"hi\""_s, TJobNameCheck::ForbiddenSymbols, u"say \"hi\""_s},
        {u"a/b"_s, TJobNameCheck::ForbiddenSymbols, u"a/b"_s},
        {u"a\\b"_s, TJobNameCheck::ForbiddenSymbols, u"a\\b"_s},
        {u"a|b"_s, TJobNameCheck::ForbiddenSymbols, u"a|b"_s},
        {u"why?"_s, TJobNameCheck::ForbiddenSymbols, u"why?"_s},
        {u"all*"_s, TJobNameCheck::ForbiddenSymbols, u"all*"_s},
        {u"."_s, TJobNameCheck::ForbiddenSymbols, u"."_s},
        {u" .. "_s, TJobNameCheck::ForbiddenSymbols, u".."_s},
        {u"..."_s, TJobNameCheck::Ok, u"..."_s},
        {u"line\nbreak"_s, TJobNameCheck::ForbiddenSymbols, u"line\nbreak"_s},
        {u"PHOTOS"_s, TJobNameCheck::Taken, u"PHOTOS"_s},
        {u" photos "_s, TJobNameCheck::Taken, u"photos"_s},
        {u"été"_s, TJobNameCheck::Ok, u"été"_s}, // non-ASCII letters compare exactly
        {u"ÉTÉ"_s, TJobNameCheck::Ok, u"ÉTÉ"_s},
        {u"Été"_s, TJobNameCheck::Taken, u"Été"_s},
        // Counted in UTF-8 bytes, as the file system counts the names made from it; blanks at the ends
        // are trimmed first.
        {QString(200, u'n'), TJobNameCheck::Ok, QString(200, u'n')},
        {u"  "_s + QString(200, u'n') + u" "_s, TJobNameCheck::Ok, QString(200, u'n')},
        {QString(201, u'n'), TJobNameCheck::TooLong, QString(201, u'n')},
        {QString(100, u'é'), TJobNameCheck::Ok, QString(100, u'é')},
        {QString(100, u'é') + u'n', TJobNameCheck::TooLong, QString(100, u'é') + u'n'},
    };
    for (const NameCase& c : cases) {
        // Declared inside the loop so that text left by the previous row cannot satisfy the check
        // for this one.
        QString trimmed;
        EXPECT_EQ(catalogue->CheckNewName(c.typed, &trimmed), c.expected) << c.typed.toStdString();
        EXPECT_EQ(trimmed, c.trimmed) << c.typed.toStdString();
    }
    // Renaming a job to another case of its own name counts as taken only by other jobs.
    EXPECT_EQ(catalogue->CheckNewName(u"PHOTOS"_s, nullptr, &catalogue->At(0)), TJobNameCheck::Ok);
}

TEST_F(JobsCatalogueTest, SavesNamesInOrderAndLoadsBothKinds) {
    AddSaved(u"Docs"_s);
    AddSaved(u"System"_s, true);
    AddSaved(u"Ünïcødé"_s);
    ASSERT_TRUE(catalogue->SaveJobsList());
    // The byte order mark is a literal of its own because a hex escape takes in every hex digit
    // that follows: joined to "Docs", \xBF would swallow the D.
    EXPECT_EQ(ReadFileBytes(catalogue->JobsListFile()), "\xEF\xBB\xBF"
                                                        "Docs\r\nSystem\r\n" +
                                                            u"Ünïcødé"_s.toUtf8() + "\r\n");

    TJobsCatalogue loaded(AppDir());
    ASSERT_TRUE(loaded.LoadJobsListAndJobs());
    ASSERT_EQ(Names(loaded), (QStringList{u"Docs"_s, u"System"_s, u"Ünïcødé"_s}));
    // The list holds names alone, so the kind of each job has to be recovered from its saved file.
    EXPECT_EQ(loaded.At(0).JobKind(), TJob::Kind::FilesAndFolders);
    EXPECT_EQ(loaded.At(1).JobKind(), TJob::Kind::DriveImage);
    testing::ExpectSameStoredFields(static_cast<TJob_DriveImage&>(catalogue->At(1)),
                                    static_cast<TJob_DriveImage&>(loaded.At(1)));
}

TEST_F(JobsCatalogueTest, AcceptsAnyLineEndWithOrWithoutByteOrderMark) {
    AddSaved(u"A"_s);
    AddSaved(u"B"_s);
    AddSaved(u"C"_s);
    for (const QByteArray& text : {QByteArray("A\nB\nC"),
                                   QByteArray("\xEF\xBB\xBF"
                                              "A\rB\rC\r"),
                                   QByteArray("A\r\nB\nC\r\n")}) {
        // Only the list changes between rounds; the three job files stay as saved. The texts cover
        // a last line without an end, lone carriage returns after a byte order mark, and mixed
        // ends where \r\n must not yield an extra job.
        WriteFileBytes(catalogue->JobsListFile(), text);
        TJobsCatalogue loaded(AppDir());
        ASSERT_TRUE(loaded.LoadJobsListAndJobs());
        EXPECT_EQ(Names(loaded), (QStringList{u"A"_s, u"B"_s, u"C"_s})) << text.toStdString();
    }
}

TEST_F(JobsCatalogueTest, MissingListIsAnEmptyCatalogue) {
    // A missing list makes the load return false, yet the catalogue stays usable with zero jobs.
    EXPECT_FALSE(catalogue->LoadJobsListAndJobs());
    EXPECT_EQ(catalogue->Count(), 0);
}

TEST_F(JobsCatalogueTest, JobWithoutItsFileIsDroppedAndTheNextSaveForgetsIt) {
    AddSaved(u"Kept"_s);
    // Of these five lines only the first Kept survives: Gone has no job file, the second Kept is a
    // duplicate, and the blank line and the path leading out of the directory are dropped as well.
    WriteFileBytes(catalogue->JobsListFile(), "Kept\r\nGone\r\nKept\r\n\r\n../../escape\r\n");
    // Present in the directory but not named in the list, so it must not turn up among the loaded
    // jobs.
    WriteFileBytes(AppDir() + u"/Broken.qkd"_s, "x");
    TJobsCatalogue loaded(AppDir());
    ASSERT_TRUE(loaded.LoadJobsListAndJobs());
    EXPECT_EQ(Names(loaded), QStringList{u"Kept"_s});
    ASSERT_TRUE(loaded.SaveJobsList());
    EXPECT_EQ(ReadFileBytes(loaded.JobsListFile()), "\xEF\xBB\xBF"
                                                    "Kept\r\n");
}

TEST_F(JobsCatalogueTest, PartlyReadableJobStaysWithWhatWasRead) {
    TJob& job = AddSaved(u"Half"_s);
    const QString path = catalogue->JobFilePath(job.JobName);
    QByteArray stored = ReadFileBytes(path);
    // Cutting the last 10 bytes makes reading fail near the end, after the destination path has
    // been read. Unlike a job with no file, this one stays in the catalogue, and the failure is
    // reported as a single event.
    stored.chop(10);
    WriteFileBytes(path, stored);
    WriteFileBytes(catalogue->JobsListFile(), "Half\r\n");
    TJobsCatalogue loaded(AppDir());
    ASSERT_TRUE(loaded.LoadJobsListAndJobs());
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.At(0).Settings.DestinationPath, job.Settings.DestinationPath);
    EXPECT_EQ(TakeEventTexts(), QStringList{u"Error loading job \"Half\". Code: 1"_s});
}

TEST_F(JobsCatalogueTest, MovingUpAndDownStopsAtTheEndsAndSaves) {
    AddSaved(u"A"_s);
    AddSaved(u"B"_s);
    AddSaved(u"C"_s);
    struct Move {
        bool up;
        int index;
        bool moved;
        const char* order;
    };
    // The moves build on each other: ABC becomes BAC, then BCA, then CBA. Moving the first job up,
    // the last one down, or an index past the end returns false and leaves the order alone.
    const Move moves[] = {
        {true, 0, false, "ABC"}, {false, 2, false, "ABC"}, {false, 0, true, "BAC"},
        {true, 2, true, "BCA"},  {true, 1, true, "CBA"},   {false, 5, false, "CBA"},
    };
    for (const Move& m : moves) {
        EXPECT_EQ(m.up ? catalogue->MoveUp(m.index) : catalogue->MoveDown(m.index), m.moved);
        EXPECT_EQ(Names(*catalogue).join(QString()), QString::fromLatin1(m.order));
    }
    // SaveJobsList is not called in this test, so finding CBA on disk proves that the moves save
    // the list themselves.
    TJobsCatalogue loaded(AppDir());
    loaded.LoadJobsListAndJobs();
    EXPECT_EQ(Names(loaded).join(QString()), u"CBA");
}

TEST_F(JobsCatalogueTest, ActiveMeansRunningCancellingOrPaused) {
    TJob& job = AddSaved(u"A"_s);
    AddSaved(u"B"_s);
    const std::pair<TJobStatus, bool> cases[] = {
        {jsNone, false}, {jsWaiting, false}, {jsRunning, true}, {jsCancelling, true}, {jsPaused, true}};
    for (const auto& [status, active] : cases) {
        // Only the first job changes status while B is left alone, so one active job is enough to
        // make the answer true.
        job.Run.Status = status;
        EXPECT_EQ(catalogue->AnyJobIsActive(), active) << int(status);
    }
}

TEST_F(JobsCatalogueTest, UnwritableListReportsFailure) {
    AddSaved(u"A"_s);
    ASSERT_TRUE(QDir().mkpath(catalogue->JobsListFile())); // a folder where the file should go
    // A folder in the way makes writing fail even for root, whom read-only permission bits would
    // not stop.
    EXPECT_FALSE(catalogue->SaveJobsList());
}

} // namespace
} // namespace morvane
