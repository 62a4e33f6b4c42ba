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
    const QString text = decoder(body);
    // One pass over the text: a list of a million names is neither copied nor scanned again.
    QStringList lines;
    const QChar* const begin = text.constData();
    const QChar* const end = begin + text.size();
    const QChar* lineStart = begin;
    for (const QChar* at = begin; at != end; ++at) {
        if (*at != u'\n' && *at != u'\r')
            continue;
        lines.append(QString(lineStart, at - lineStart));
        if (*at == u'\r' && at + 1 != end && at[1] == u'\n')
            ++at;
        lineStart = at + 1;
    }
    if (lineStart != end)
        lines.append(QString(lineStart, end - lineStart));
    return lines;
}

} // namespace morvane
