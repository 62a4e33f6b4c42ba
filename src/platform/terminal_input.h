#pragma once

#include <QByteArray>

namespace morvane {

// One line of the standard input as the bytes it holds, without its line end ("\n" or "\r\n"). When
// the input is a terminal, `prompt` is written to the standard error first and the typed characters
// are not shown. Empty at the end of the input.
QByteArray ReadSecretLine(const QByteArray& prompt);

} // namespace morvane
