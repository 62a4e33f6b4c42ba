/*
 * Looks up interface texts by their English wording in one shared catalogue, and fills
 * placeholders in the result. Each lookup falls back to the English text, so callers get something
 * to show even with no catalogue loaded.
 */
#include "i18n/translation.h"

namespace morvane {

QString LookupTranslation(const TTranslationTable& table, int languageIndex, const QString& text) {
    if (languageIndex <= 0 || table.isEmpty() || languageIndex >= table.size())
        return text;
    const qsizetype row = table.first().indexOf(text);
    // Columns are checked separately because the row number comes from the English one.
    if (row < 0 || row >= table[languageIndex].size())
        return text;
    const QString& translated = table[languageIndex][row];
    return translated.isEmpty() ? text : translated;
}

TTranslationCatalogue& Catalogue() {
    static TTranslationCatalogue catalogue;
    return catalogue;
}

QLocale InterfaceLocale() {
    const QLocale system = QLocale::system();
    const QLocale language(Catalogue().CurrentLanguageCode);
    // QLocale turns a code it does not know into the C locale, which would show neutral formats;
    // the system's locale is used instead.
    if (language.language() == QLocale::C || language.language() == system.language())
        return system;
    return language;
}

QString Translate(const QString& text) {
    const TTranslationCatalogue& catalogue = Catalogue();
    return LookupTranslation(catalogue.Table, catalogue.CurrentLanguageIndex, text);
}

} // namespace morvane

namespace morvane {

QString FormatText(const QString& pattern, const QStringList& arguments) {
    QString result;
    result.reserve(pattern.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // The null character after the end matches no place, so a lone "%" at the end is copied as
        // it stands.
        const QChar following = i + 1 < pattern.size() ? pattern[i + 1] : QChar();
        if (c == u'%' && following == u'%') {
            result.append(u'%');
            ++i;
        } else if (c == u'%' && (following == u's' || following == u'd')) {
            // A place without an argument vanishes, and surplus arguments are ignored. "%d%% of
            // %s" with "5" and "x" gives "5% of x".
            if (next < arguments.size())
                result.append(arguments[next++]);
            ++i;
        } else {
            result.append(c);
        }
    }
    return result;
}

} // namespace morvane
