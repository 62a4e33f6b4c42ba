#include "formats/text_file.h"

#include <QSaveFile>
#include <QStringDecoder>

namespace morvane {

// The text goes out a piece at a time, so a list of a million lines is never held twice in memory.
bool WriteTextFileLines(const QString& path, const QStringList& lines) {
    constexpr qsizetype PieceBytes = qsizetype(1) << 20;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray piece;
    piece.reserve(PieceBytes + 4096);
    piece.append("\xEF\xBB\xBF");
    const auto writePiece = [&file, &piece] {
        const bool written = file.write(piece) == piece.size();
        piece.resize(0); // keeps its room for the next piece
        return written;
    };
    for (const QString& line : lines) {
        piece.append(line.toUtf8());
        piece.append("\r\n");
        if (piece.size() >= PieceBytes && !writePiece())
            return false;
    }
    return writePiece() && file.commit();
}

QStringList SplitTextLines(const QByteArray& bytes) {
    // Only the file's own byte-order mark goes: a U+FEFF that starts the first line is text (a file
    // name may begin with one), and the plain UTF-8 conversion would drop it as a second mark.
    const QByteArrayView mark("\xEF\xBB\xBF");
    const QByteArrayView body = bytes.startsWith(mark) ? QByteArrayView(bytes).sliced(mark.size()) : bytes;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(body);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace morvane
