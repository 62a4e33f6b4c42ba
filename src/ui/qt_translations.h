#pragma once

#include <QString>

namespace morvane {

// Makes Qt's own texts (file dialogs, standard buttons) speak the interface language: loads Qt's
// translation for `languageCode` in place of the one loaded before. English, or a language Qt has
// no translation for, leaves Qt's English. False when nothing was loaded.
bool LoadQtTranslations(const QString& languageCode);

} // namespace morvane
