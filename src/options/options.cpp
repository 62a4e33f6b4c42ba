/*
 * Supplies the starting values of the options and the rules for the temporary folder's path.
 * GlobalOptions builds its record from DefaultOptions on the first call, so the system language
 * and user folders are read at that moment. PrepareTempFolder turns the state of a folder into a
 * message, and StoredTempFolder adjusts a path that comes from a saved file.
 */
#include "options/options.h"
#include "options/temp_folder.h"

#include "platform/paths.h"
#include "platform/program_state.h"
#include "platform/special_folders.h"

#include <utility>

namespace morvane {

QString DefaultLanguageOfInterface(int primaryLanguageId) {
    static constexpr std::pair<int, const char16_t*> codes[] = {
        {1, u"ar"},  {4, u"cn"},  {7, u"de"},  {8, u"el"},  {10, u"es"}, {12, u"fr"},
        {14, u"hu"}, {16, u"it"}, {17, u"jp"}, {18, u"kr"}, {19, u"nl"}, {21, u"pl"},
        {22, u"pt"}, {24, u"ro"}, {25, u"ru"}, {31, u"tr"},
    };
    // An identifier of 0x0407 is reduced to 7 and gives "de"; one that is not in the table, such
    // as 9, falls through to "en".
    const int lowByte = primaryLanguageId & 0xFF;
    for (const auto& [id, code] : codes)
        if (id == lowByte)
            return QString::fromUtf16(code);
    return QStringLiteral("en");
}

TOptions DefaultOptions() {
    TOptions options;
    options.Language.LanguageOfInterface = DefaultLanguageOfInterface(SystemUiLanguagePrimaryId());
    options.General.PathForTempFiles = JoinPath(TempDirectory(), UserTempFolderName());
    options.Logging.PathForLogFiles = JoinPath(DocumentsFolder(), QString::fromUtf16(ApplicationTitle));
    return options;
}

QString PrepareTempFolder(const QString& path) {
    switch (PreparePrivateFolder(path)) {
    case TPrivateFolderState::Ready:
        return QString();
    case TPrivateFolderState::OtherOwner:
        return TR_NOOP("The temporary folder belongs to another user. Choose another one in the options:");
    case TPrivateFolderState::NotAFolder:
        return TR_NOOP("The temporary folder is a link or not a folder. Remove it or choose another one in "
                       "the options:");
    case TPrivateFolderState::NotCreated:
        break;
    }
    return TR_NOOP("Unable to create the temporary folder in:");
}

// Only an exact match with the path built from MakeTempFolderName is replaced by the current
// user's folder; a folder chosen by the user comes back unchanged.
QString StoredTempFolder(const QString& stored) {
    if (stored == JoinPath(TempDirectory(), MakeTempFolderName()))
        return JoinPath(TempDirectory(), UserTempFolderName());
    return stored;
}

TOptions& GlobalOptions() {
    static TOptions options = DefaultOptions();
    return options;
}

} // namespace morvane
