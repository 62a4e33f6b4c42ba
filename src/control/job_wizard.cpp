/*
 * Holds the rules of two backup wizards, one for files and folders and one for drive images, as
 * plain fields with no widgets. Fields start from defaults in `ClearControls` or from a job in
 * `JobToControls`, and both return to the first page with no result. `Next` runs the check of the
 * page being left and moves on unless its message stops it; `Save` works on the last page only,
 * checks the schedule and records the result code. Neither writes to the job: that is left to
 * `ControlsToJob`, called separately. Both wizards share the schedule, destination and password
 * helpers.
 */
#include "control/job_wizard.h"

#include "control/user_prompt.h"
#include "core/job_commands.h"
#include "core/jobs_catalogue.h"
#include "core/source_rules.h"
#include "i18n/translation.h"
#include "platform/date_time.h"
#include "platform/volumes.h"
#include "storage/storage_fs.h"
#include "storage/storage_smb.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace morvane {

namespace {

// Blocks the page and opens no list. A caller that only wants to point something out has to clear
// `Blocking` afterwards, as `CheckDestinationOverlap` does.
TWizardMessage Warning(const QString& text) {
    return {text, TWizardMessage::Kind::Warning, true, false};
}

QString ChooseCorrectNetworkPath() {
    return Translate(QStringLiteral("Please enter a network path like smb://server/share/folder"));
}

// The text a network path field starts with: the scheme, so the user types only the server on.
QString EmptyNetworkPath() {
    return QStringLiteral("smb://");
}

// \\server\share, //server/share and smb://server/share all name a share; the scheme alone does not.
bool NamesNetworkShare(const QString& path) {
    return IsNetworkPath(path) && !SmbShareUrl(path).isEmpty();
}

// The whole root file system: only its files are copied, not a system that can be started again.
QString WholeDiskMessage() {
    // clang-format off
    return Translate(QStringLiteral("You have selected the whole system disk (/) for backup.")) + QStringLiteral("\r\n\r\n") +
           Translate(QStringLiteral("Please note that only the files and folders will be copied. You will not be able to restore the entire operating system from this backup.")) + QStringLiteral("\r\n") +
           Translate(QStringLiteral("If you want to make an exact copy of the operating system with all settings, files and applications, exit the Wizard.")) + QStringLiteral("\r\n") +
           Translate(QStringLiteral("Then create a new backup job of type \"Drive Image Backup\"."));
    // clang-format on
}

bool IsWholeSystemDisk(const QString& entry) {
    return entry == QStringLiteral("/*");
}

// The folder or file an entry stands for.
QString EntryPath(const QString& entry) {
    if (entry.endsWith(u'*')) {
        QString path = entry.size() > 2 ? entry.left(entry.size() - 2) : entry.left(entry.size() - 1);
        return path.isEmpty() ? QStringLiteral("/") : path;
    }
    return entry;
}

} // namespace

// Shows the text only. Acting on `Blocking` and `ShowList` is up to the caller, see
// `TFilesWizard::Next`.
void ShowWizardMessage(IUserPrompt& prompt, const TWizardMessage& message) {
    if (message.MessageKind == TWizardMessage::Kind::Error)
        prompt.ShowError(message.Text);
    else
        prompt.ShowMessage(message.Text);
}

// Unchecking does not check the other group, so both can be off; `FieldsToSchedule` stores that
// state as a disabled schedule.
void TScheduleFields::SetDaysOfWeekChecked(bool checked) {
    DaysOfWeekChecked = checked;
    if (checked)
        DaysOfMonthChecked = false;
}

void TScheduleFields::SetDaysOfMonthChecked(bool checked) {
    DaysOfMonthChecked = checked;
    if (checked)
        DaysOfWeekChecked = false;
}

// Relies on the timetable being sorted already. Adding 09:15:00 to 08:00:00 and 12:30:00 puts it
// between them; a repeated time leaves the list as it was.
std::optional<TWizardMessage> AddTimeToTimetable(QStringList& timetable, const QTime& time) {
    const QString text = TimeOfDayText(time);
    if (timetable.contains(text))
        return Warning(Translate(QStringLiteral("Record already exists")));
    // The texts are zero-padded, so their order is the order of the times.
    const auto place = std::upper_bound(timetable.begin(), timetable.end(), text);
    timetable.insert(place, text);
    return std::nullopt;
}

// With neither group checked the page passes whatever else it holds, since the schedule will be
// saved as disabled. Otherwise only the days of the checked group count: ticked month days do not
// help a weekly schedule with no weekday.
std::optional<TWizardMessage> CheckSchedulePage(const TScheduleFields& fields) {
    if (!fields.TimetableEnabled())
        return std::nullopt;
    const bool anyDay =
        fields.DaysOfWeekChecked
            ? std::any_of(fields.Weekdays.begin(), fields.Weekdays.end(), [](bool d) { return d; })
            : std::any_of(fields.MonthDays.begin(), fields.MonthDays.end(), [](bool d) { return d; });
    if (!anyDay)
        return Warning(Translate(QStringLiteral("Please specify at least one day.")));
    if (fields.TimeTable.isEmpty())
        return Warning(Translate(QStringLiteral("Please add at least one record to the timetable.")));
    return std::nullopt;
}

// A scheduling type other than the two day groups leaves both flags off. Both day lists are loaded
// whatever the type, so the unused one survives an edit.
TScheduleFields ScheduleToFields(const TSchedulingSettings& schedule) {
    TScheduleFields fields;
    fields.DaysOfWeekChecked = schedule.SchedulingType == stDaysOfWeek;
    fields.DaysOfMonthChecked = schedule.SchedulingType == stDaysOfMonth;
    fields.Weekdays = schedule.DaysOfWeek;
    fields.MonthDays = schedule.DaysOfMonth;
    fields.TimeTable = schedule.TimeTable;
    fields.RunMissedStart = schedule.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed;
    fields.ShutdownAtEnd = schedule.ShutdownPCInTheEnd;
    return fields;
}

void FieldsToSchedule(const TScheduleFields& fields, TSchedulingSettings& schedule) {
    // Should both flags be set directly, past the setters, the weekdays win.
    schedule.SchedulingType = fields.DaysOfWeekChecked    ? stDaysOfWeek
                              : fields.DaysOfMonthChecked ? stDaysOfMonth
                                                          : stDisabled;
    schedule.DaysOfWeek = fields.Weekdays;
    schedule.DaysOfMonth = fields.MonthDays;
    schedule.TimeTable = fields.TimeTable;
    // Stamped on each call, even when no field differs from the stored schedule.
    schedule.LastModificationDateTime = Now();
    schedule.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = fields.RunMissedStart;
    schedule.ShutdownPCInTheEnd = fields.ShutdownAtEnd;
}

QString TDestinationFields::PasswordStatusText() const {
    return PasswordSet() ? Translate(QStringLiteral("Password is set"))
                         : Translate(QStringLiteral("Password is not set"));
}

// The caller has to tell an absent value (the texts differ) from a present but empty one (both
// were blank). " abc" and "abc " agree and give "abc".
std::optional<QString> ConfirmedPassword(const QString& typed, const QString& confirmation) {
    const QString password = TJobsCatalogue::TrimName(typed);
    if (password != TJobsCatalogue::TrimName(confirmation))
        return std::nullopt;
    return password;
}

QString PasswordsDoNotMatchText() {
    return Translate(QStringLiteral("Passwords do not match."));
}

// Returns the first problem found, so the order matters: the whole-disk notice does not block and
// has to come last, or `Next` would move on past a blocking problem that was not reported.
std::optional<TWizardMessage> CheckSourcesPage(const QStringList& sources, TFilterType filter,
                                               QString& extensions) {
    if (sources.isEmpty())
        return Warning(Translate(QStringLiteral("Please add one or more sources to the list")));
    if (filter != ftNoFilters) {
        // Normalised before it is checked, so the caller's text changes even when the check then
        // refuses it. With no filter chosen the text is neither changed nor checked.
        extensions = NormalizeExtensionsText(extensions);
        if (const TExtensionsCheck check = CheckExtensionsText(extensions); check != TExtensionsCheck::Ok)
            return Warning(ExtensionsCheckMessage(check));
    }
    // `ShowList` makes `Next` open the source list after the error, so the user can find the
    // clashing pair.
    if (const QString pair = GetDuplicatedNamesOfFoldersOrFiles(sources); !pair.isEmpty())
        return TWizardMessage{DuplicatedNamesMessage(pair), TWizardMessage::Kind::Error, true, true};
    if (std::any_of(sources.begin(), sources.end(), IsWholeSystemDisk))
        return TWizardMessage{WholeDiskMessage(), TWizardMessage::Kind::Warning, false, false};
    return std::nullopt;
}

bool LocalFolderExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QStringList MissingSources(const QStringList& entries) {
    QStringList missing;
    for (const QString& entry : entries) {
        const QFileInfo info(EntryPath(entry));
        const bool present = entry.endsWith(u'*') ? info.isDir() : info.exists() && !info.isDir();
        if (!present)
            missing.append(entry);
    }
    return missing;
}

// An answer passed in `folderExists` replaces the disk lookup, which could stall the interface
// thread. An empty local path is refused even if that answer is true.
std::optional<TWizardMessage> CheckFilesDestinationPage(const TDestinationFields& destination,
                                                        std::optional<bool> folderExists) {
    if (!destination.Network) {
        const bool exists = folderExists ? *folderExists : LocalFolderExists(destination.LocalPath);
        if (destination.LocalPath.isEmpty() || !exists)
            return Warning(Translate(QStringLiteral("Please choose existing folder")));
    } else if (!NamesNetworkShare(destination.NetworkPath)) {
        return Warning(ChooseCorrectNetworkPath());
    }
    return std::nullopt;
}

// A destination that is a source is refused; one inside a source is only pointed out, as the scan
// leaves it out.
std::optional<TWizardMessage> TFilesWizard::CheckDestinationOverlap() const {
    if (Destination.Network)
        return std::nullopt;
    const TDestinationOverlap overlap = CheckDestinationAgainstSources(Sources, Destination.LocalPath);
    if (overlap.Overlap == TDestinationOverlap::Kind::None)
        return std::nullopt;
    TWizardMessage message = Warning(DestinationOverlapMessage(overlap));
    // `Warning` blocks by default, so this line is what lets a mere overlap through.
    message.Blocking = overlap.Overlap == TDestinationOverlap::Kind::SameAsSource;
    return message;
}

// Also run by the constructor. The extension list is filled although the filter is off, so turning
// the filter on starts from a usable text.
void TFilesWizard::ClearControls() {
    Sources.clear();
    FilterType = ftNoFilters;
    Extensions = QStringLiteral("txt;doc;pdf");
    Destination = TDestinationFields{};
    Destination.NetworkPath = EmptyNetworkPath();
    BackupType = btSync;
    FullBackupEveryCopies = 5;
    FullCopiesToKeep = 10;
    RemoveOldFirst = false;
    Schedule = TScheduleFields{};
    EditingJob = false;
    WarningShown = false;
    openedBackupType_ = btSync;
    First();
    ResetResult();
}

// The choice is stored before anything is decided, and the returned message is only for showing.
// For a job opened as `btInc`, picking `btSync` warns once and later picks are silent; picking
// `btInc` again first does not use up the warning.
std::optional<TWizardMessage> TFilesWizard::ChooseBackupType(TBackupType type) {
    BackupType = type;
    if (!EditingJob || WarningShown || type == openedBackupType_)
        return std::nullopt;
    WarningShown = true;
    return Warning(
        Translate(QStringLiteral("Changing the backup type will cause the deletion of all backup files.")));
}

// Leaves `EditingJob` and `WarningShown` alone. Without `EditingJob` set by whoever opens the
// wizard, `ChooseBackupType` gives no warning for the loaded job.
void TFilesWizard::JobToControls(const TJob_FilesAndFolders& job) {
    Sources = job.Specific.Sources.List;
    FilterType = job.Specific.Sources.FilterType;
    Extensions = job.Specific.Sources.Extensions;
    Destination = TDestinationFields{};
    // Gives a job with a local destination the bare scheme in its network field, ready for a
    // switch; a network job overwrites it below.
    Destination.NetworkPath = EmptyNetworkPath();
    Destination.Network = job.Settings.DestinationType == dtNetwork;
    if (Destination.Network) {
        Destination.NetworkPath = job.Settings.DestinationPath;
        Destination.NetworkUser = job.Settings.NetworkUsername;
        Destination.NetworkPassword = TJobsCatalogue::TrimName(job.Settings.NetworkPassword);
    } else {
        Destination.LocalPath = job.Settings.DestinationPath;
    }
    BackupType = job.Specific.Backup.BackupType;
    // The baseline `ChooseBackupType` compares with, so it must follow the job's type each time a
    // job is loaded.
    openedBackupType_ = BackupType;
    FullBackupEveryCopies = job.Specific.Backup.PerformFullBackup_EveryCopies;
    FullCopiesToKeep = job.Specific.Backup.NumberFullCopiesToKeep;
    RemoveOldFirst = job.Specific.Backup.RemoveOldBackupsBeforeStartingNewBackup;
    Schedule = ScheduleToFields(job.Settings.Scheduling);
    First();
    ResetResult();
}

// Matches by exact text and removes each repeat; an entry the user has already taken out is simply
// not found.
void TFilesWizard::DropSources(const QStringList& missing) {
    for (const QString& entry : missing)
        Sources.removeAll(entry);
}

// Fills the job in two stages: `FillNewJob` works on scratch settings, then the results are copied
// over. The early return on a refusal comes before the first write to `job`.
QString TFilesWizard::ControlsToJob(TJob_FilesAndFolders& job) const {
    TNewFilesJobSettings settings;
    for (const QString& entry : Sources)
        settings.Sources.append(EntryPath(entry));
    settings.BackupType = BackupType;
    settings.FullBackupEveryCopies = FullBackupEveryCopies;
    settings.FullCopiesToKeep = FullCopiesToKeep;
    settings.RemoveOldBackupsFirst = RemoveOldFirst;
    settings.FilterType = FilterType;
    settings.Extensions = Extensions;
    settings.Destination = Destination.Network ? Destination.NetworkPath : Destination.LocalPath;

    // Filled on scratch values first, so a refused fill leaves the job as it was.
    TJobSettings common;
    TFilesAndFoldersSettings specific;
    // Seeded from the job because the whole struct is copied back below; any member the fill does
    // not set would otherwise fall back to its default.
    specific.Backup = job.Specific.Backup;
    if (const TNewJobFill fill = FillNewJob(common, specific, settings);
        fill.Problem != TNewJobProblem::None) {
        // An empty result means success to the caller, so a problem without a text of its own is
        // reported by its detail.
        const QString message = NewJobProblemMessage(fill);
        return message.isEmpty() ? fill.Detail : message;
    }
    job.Specific.Sources.List = specific.Sources.List;
    // The extension text is kept whatever the filter choice, so switching the filter back restores it.
    job.Specific.Sources.FilterType = FilterType;
    job.Specific.Sources.Extensions = Extensions;
    job.Specific.Backup = specific.Backup;
    job.Settings.NewSubfolderForEachBackup = common.NewSubfolderForEachBackup;
    if (Destination.Network) {
        job.Settings.DestinationType = dtNetwork;
        // Stored as entered, while a local destination is taken from the filled settings.
        job.Settings.DestinationPath = Destination.NetworkPath;
        job.Settings.NetworkUsername = Destination.NetworkUser;
        job.Settings.NetworkPassword = Destination.NetworkPassword;
    } else {
        // A local destination keeps the stored credentials, for switching back.
        job.Settings.DestinationType = dtExternalDevice;
        job.Settings.DestinationPath = common.DestinationPath;
    }
    // Comes after the refusal point, so a refused fill does not change the schedule's modification
    // time either.
    FieldsToSchedule(Schedule, job.Settings.Scheduling);
    return QString();
}

// Reads the current page, so it has to be asked before `Next` moves on. Empty also when no local
// folder has been chosen yet.
QString TFilesWizard::FolderToCheck() const {
    return Page() == pgDestination && !Destination.Network ? Destination.LocalPath : QString();
}

// Not const, as the sources check rewrites `Extensions`. The method page has nothing to check, and
// the schedule page is checked by `Save`, since `Next` is disabled there.
std::optional<TWizardMessage> TFilesWizard::CheckPage(int page, std::optional<bool> folderExists) {
    switch (page) {
    case pgSources:
        return CheckSourcesPage(Sources, FilterType, Extensions);
    case pgDestination:
        // Existence comes first, so the overlap check runs only on a folder that was found.
        if (const std::optional<TWizardMessage> message =
                CheckFilesDestinationPage(Destination, folderExists))
            return message;
        return CheckDestinationOverlap();
    default:
        return std::nullopt;
    }
}

// Does nothing on the last page. A whole-disk notice is shown and the wizard still goes from page
// 0 to 1; a duplicate-name error opens the list and stays on page 0.
bool TFilesWizard::Next(IUserPrompt& prompt, const std::function<void(const QStringList&)>& showList,
                        std::optional<bool> folderExists) {
    if (!NextEnabled())
        return false;
    if (const std::optional<TWizardMessage> message = CheckPage(Page(), folderExists)) {
        ShowWizardMessage(prompt, *message);
        if (message->ShowList) {
            if (showList)
                showList(Sources);
            else
                prompt.ShowInformation(SourcesAsList(Sources).join(QStringLiteral("\n")));
        }
        if (message->Blocking)
            return false;
    }
    Forward();
    return true;
}

// Checks only the schedule, because the earlier pages were each checked when `Next` left them, and
// again after any `Back`. The job itself is still unchanged when this returns true.
bool TFilesWizard::Save(IUserPrompt& prompt, TWizardResult result) {
    if (!SaveEnabled())
        return false;
    if (const std::optional<TWizardMessage> message = CheckSchedulePage(Schedule)) {
        ShowWizardMessage(prompt, *message);
        return false;
    }
    SetResult(result);
    return true;
}

QStringList TFilesWizard::SourcesAsList(const QStringList& sources) {
    QStringList lines;
    for (const QString& entry : sources)
        lines.append(entry.size() >= 3 && entry.endsWith(u'*') ? entry.left(entry.size() - 2) : entry);
    return lines;
}

QString TVolumeEntry::DisplayText() const {
    // Units are steps of 1024 with the familiar suffixes: 1610612736 bytes reads "1.5 GB" in an
    // English locale.
    const QString size = QLocale().formattedDataSize(Size, 1, QLocale::DataSizeTraditionalFormat);
    // The texts are passed to one `arg` call, so a label that itself contains "%1" is not
    // substituted again.
    return Label.isEmpty() ? QStringLiteral("%1 (%2)").arg(RootPath, size)
                           : QStringLiteral("%1 [%2] (%3)").arg(RootPath, Label, size);
}

QList<TVolumeEntry> MachineVolumes() {
    QList<TVolumeEntry> volumes;
    for (const TMountedVolume& volume : BlockDeviceVolumes())
        volumes.append({volume.MountPoint, volume.Label, volume.Size});
    return volumes;
}

// `Volumes` is kept, as it describes the machine and not the job being edited.
void TImageWizard::ClearControls() {
    EditingJob = false;
    Schedule = TScheduleFields{};
    Destination = TDestinationFields{};
    Destination.NetworkPath = EmptyNetworkPath();
    DestinationDrive.clear();
    CheckedDrives.clear();
    KeepVersions = false;
    VersionsToKeep = QStringLiteral("3");
    First();
    ResetResult();
}

void TImageWizard::JobToControls(const TJob_DriveImage& job) {
    CheckedDrives = job.Specific.SourceDrivesList;
    CheckedDrives.sort();
    Destination = TDestinationFields{};
    Destination.NetworkPath = EmptyNetworkPath();
    DestinationDrive.clear();
    Destination.Network = job.Settings.DestinationType == dtNetwork;
    if (Destination.Network) {
        Destination.NetworkPath = job.Settings.DestinationPath;
        Destination.NetworkUser = job.Settings.NetworkUsername;
        Destination.NetworkPassword = job.Settings.NetworkPassword;
    } else {
        // A local target goes into `DestinationDrive`; this wizard does not use
        // `Destination.LocalPath`.
        DestinationDrive = job.Settings.DestinationPath;
    }
    KeepVersions = job.Specific.AutocleanOldBackups;
    VersionsToKeep = job.Specific.NumberOfBackupVersionsToKeep;
    Schedule = ScheduleToFields(job.Settings.Scheduling);
    First();
    ResetResult();
}

// Has no way to refuse: the fields are copied as they stand, so the page checks must have passed
// before. With a local target the job's stored network user and password are left untouched.
void TImageWizard::ControlsToJob(TJob_DriveImage& job) const {
    QStringList drives = CheckedDrives;
    // Sorts a copy, since the method is const and `CheckedDrives` is public and may have been
    // filled in any order.
    drives.sort();
    job.Specific.SourceDrivesList = drives;
    job.Specific.AutocleanOldBackups = KeepVersions;
    job.Specific.NumberOfBackupVersionsToKeep = VersionsToKeep;
    if (Destination.Network) {
        job.Settings.DestinationType = dtNetwork;
        job.Settings.DestinationPath = Destination.NetworkPath;
        job.Settings.NetworkUsername = Destination.NetworkUser;
        job.Settings.NetworkPassword = Destination.NetworkPassword;
    } else {
        job.Settings.DestinationType = dtExternalDevice;
        job.Settings.DestinationPath = DestinationDrive;
    }
    job.Settings.NewSubfolderForEachBackup = true;
    FieldsToSchedule(Schedule, job.Settings.Scheduling);
}

// Removing first keeps each root at most once: checking "/home" twice leaves one entry, and
// unchecking an absent one changes nothing.
void TImageWizard::SetDriveChecked(const QString& root, bool checked) {
    CheckedDrives.removeAll(root);
    if (checked)
        CheckedDrives.append(root);
    CheckedDrives.sort();
}

// Each page has its own rules; the schedule page is left to `Save`.
std::optional<TWizardMessage> TImageWizard::CheckPage(int page) const {
    if (page == pgDisks && CheckedDrives.isEmpty())
        return Warning(Translate(QStringLiteral("Please add one or more sources to the list")));
    if (page == pgDestination) {
        if (!Destination.Network) {
            // An image cannot be written onto the volume it is taken of.
            const bool otherVolume =
                std::any_of(Volumes.cbegin(), Volumes.cend(),
                            [this](const QString& root) { return !CheckedDrives.contains(root); });
            // An empty `Volumes` means they have not been read yet, so nothing is concluded from
            // it. With "/" and "/home" both checked and no other volume, the user is told to
            // connect a disk; this comes before the request to choose one, which could not be met.
            if (!Volumes.isEmpty() && !otherVolume)
                return Warning(Translate(QStringLiteral(
                    "Connect an external disk to store the image on, or choose a network folder.")));
            if (DestinationDrive.isEmpty())
                return Warning(Translate(QStringLiteral("Please choose a disk")));
            // Needed even if the list of targets leaves out checked drives, because the user can
            // go back and check the chosen target afterwards. Root paths are compared as text, so
            // both lists must spell them alike.
            if (CheckedDrives.contains(DestinationDrive))
                return Warning(Translate(QStringLiteral("The image cannot be stored on a disk that is being "
                                                        "backed up. Please choose another disk.")));
        }
        if (Destination.Network && !NamesNetworkShare(Destination.NetworkPath))
            return Warning(ChooseCorrectNetworkPath());
    }
    return std::nullopt;
}

// Stops on any message without looking at `Blocking`, because each one this wizard's `CheckPage`
// returns is a blocking warning.
bool TImageWizard::Next(IUserPrompt& prompt) {
    if (!NextEnabled())
        return false;
    if (const std::optional<TWizardMessage> message = CheckPage(Page())) {
        ShowWizardMessage(prompt, *message);
        return false;
    }
    Forward();
    return true;
}

// Follows the rules of `TFilesWizard::Save`: a schedule problem keeps the wizard open with its
// result code unchanged, and success only records the code for the window to act on.
bool TImageWizard::Save(IUserPrompt& prompt, TWizardResult result) {
    if (!SaveEnabled())
        return false;
    if (const std::optional<TWizardMessage> message = CheckSchedulePage(Schedule)) {
        ShowWizardMessage(prompt, *message);
        return false;
    }
    SetResult(result);
    return true;
}

} // namespace morvane
