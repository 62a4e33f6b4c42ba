#pragma once

#include <QString>

namespace morvane {

// Prepares the folder temporary files go to as one only this user may enter (see
// PreparePrivateFolder); empty when it is ready, else the text of what is wrong, to be translated and
// followed by the path.
QString PrepareTempFolder(const QString& path);

// A temporary folder as an options file holds it: the shared default of earlier versions, which every
// user of the computer worked in, becomes this user's own default.
QString StoredTempFolder(const QString& stored);

} // namespace morvane
