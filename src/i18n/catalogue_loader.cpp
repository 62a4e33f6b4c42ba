/*
 * Fills the process-wide translation catalogue from a text file and keeps the chosen language in
 * step with the settings. Loading settles the language code first, then parses the file into
 * columns and looks for the column that carries that code. A later change of language works on the
 * loaded table, so it needs a successful load before it.
 */
#include "i18n/catalogue_loader.h"

#include "formats/text_file.h"
#include "platform/settings_store.h"

#include <QFile>

#include <utility>

namespace morvane {

QString DefaultCatalogueLanguageCode(int primaryLanguageId) {
    static constexpr std::pair<int, const char16_t*> codes[] = {
        {1, u"ar"},  {4, u"cn"},  {5, u"cs"},  {7, u"de"},  {8, u"el"},
        {10, u"es"}, {12, u"fr"}, {14, u"hu"}, {16, u"it"}, {17, u"jp"},
        {18, u"kr"}, {19, u"nl"}, {21, u"pl"}, {22, u"pt"}, {31, u"tr"},
    };
    // Only the low byte counts, so a full identifier such as 0x0407 gives 7 and finds "de".
    const int lowByte = primaryLanguageId & 0xFF;
    for (const auto& [id, code] : codes)
        if (id == lowByte)
            return QString::fromUtf16(code);
    return QStringLiteral("en");
}

std::optional<TTranslationTable> ParseTranslationFile(const QByteArray& bytes) {
    const QStringList lines = SplitTextLines(bytes);
    if (lines.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const int languages = lines.first().trimmed().toInt(&isNumber);
    // The upper bound keeps a damaged first line from creating a huge number of columns.
    if (!isNumber || languages <= 0 || languages > lines.size())
        return std::nullopt;
    // The division drops an incomplete last row: 8 lines with 3 languages leave 7 cells, which
    // make 2 rows and one ignored line.
    const qsizetype rows = (lines.size() - 1) / languages;
    TTranslationTable table(languages);
    for (QStringList& column : table)
        column.reserve(rows);
    for (qsizetype row = 0; row < rows; ++row)
        for (int column = 0; column < languages; ++column)
            table[column].append(lines[1 + row * languages + column]);
    return table;
}

void LoadCatalogue(const QString& path, const TSettingsStore& settings, int systemPrimaryLanguageId) {
    TTranslationCatalogue& catalogue = Catalogue();
    catalogue.CurrentLanguageCode = DefaultCatalogueLanguageCode(systemPrimaryLanguageId);
    if (const std::optional<QString> stored =
            settings.ReadString(QString::fromUtf16(CurrentLanguageValueName)))
        catalogue.CurrentLanguageCode = *stored;
    // Reset before the file is touched, so each early return below leaves column 0 and an empty
    // table instead of an earlier load's data.
    catalogue.CurrentLanguageIndex = 0;
    catalogue.Table.clear();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    std::optional<TTranslationTable> table = ParseTranslationFile(file.readAll());
    // A read error can still hand over the first part of the file, which might parse well; the
    // error check discards it.
    if (!table || file.error() != QFileDevice::NoError)
        return;
    catalogue.Table = std::move(*table);
    for (int column = 0; column < catalogue.Table.size(); ++column) {
        const QStringList& cells = catalogue.Table[column];
        // Row 1 holds the codes, and a short file may lack it. Without a match the index stays 0,
        // while the code keeps its value.
        if (cells.size() > 1 && cells[1].compare(catalogue.CurrentLanguageCode, Qt::CaseInsensitive) == 0) {
            catalogue.CurrentLanguageIndex = column;
            break;
        }
    }
}

bool SetInterfaceLanguage(int languageIndex, const TSettingsStore& settings) {
    TTranslationCatalogue& catalogue = Catalogue();
    if (languageIndex < 0 || languageIndex >= catalogue.Table.size())
        return false;
    catalogue.CurrentLanguageIndex = languageIndex;
    const QStringList& column = catalogue.Table[languageIndex];
    catalogue.CurrentLanguageCode = column.size() > 1 ? column[1] : QString();
    // The code is stored rather than the index, so LoadCatalogue finds the language again even if
    // the file's columns change order.
    settings.WriteString(QString::fromUtf16(CurrentLanguageValueName), catalogue.CurrentLanguageCode);
    return true;
}

} // namespace morvane
