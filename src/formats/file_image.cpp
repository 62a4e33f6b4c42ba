/*
 * Converts numbers, dates and texts to a flat little-endian byte image and back. The writer
 * appends each value to one growing buffer; the reader walks its bytes with a position that moves
 * forward through Take. The image holds no field names or type marks, so the reads must follow the
 * order and widths of the writes exactly.
 */
#include "formats/file_image.h"

#include <QtEndian>

#include <bit>
#include <cstring>

namespace morvane {

void TFileImageWriter::Int32(int32_t value) {
    char raw[4];
    qToLittleEndian(value, raw);
    bytes_.append(raw, 4);
}

void TFileImageWriter::Int64(int64_t value) {
    char raw[8];
    qToLittleEndian(value, raw);
    bytes_.append(raw, 8);
}

void TFileImageWriter::DateTime(double value) {
    // The bit pattern is stored, not a rounded number, so the reader gets back exactly the same
    // double.
    Int64(std::bit_cast<int64_t>(value));
}

void TFileImageWriter::String(const QString& value) {
    Int32(static_cast<int32_t>(value.size()));
    if constexpr (std::endian::native == std::endian::little) {
        bytes_.append(reinterpret_cast<const char*>(value.utf16()), value.size() * 2);
        return;
    }
    for (const QChar unit : value) {
        char raw[2];
        qToLittleEndian(unit.unicode(), raw);
        bytes_.append(raw, 2);
    }
}

qsizetype TFileImageWriter::StringListBytes(const QStringList& values) {
    // Mirrors the layout StringList writes and must change with it: "ab" and an empty text need 4
    // + (4 + 4) + (4 + 0) = 16 bytes.
    qsizetype bytes = 4;
    for (const QString& value : values)
        bytes += 4 + value.size() * 2;
    return bytes;
}

void TFileImageWriter::StringList(const QStringList& values) {
    Int32(static_cast<int32_t>(values.size()));
    for (const QString& value : values)
        String(value);
}

const char* TFileImageReader::Take(qsizetype count) {
    // Comparing with the bytes left avoids a sum that could overflow, and a refused read leaves
    // the position where it was.
    if (count < 0 || count > Remaining())
        throw TFileImageError("the file ends before its last field");
    const char* start = bytes_.constData() + position_;
    position_ += count;
    return start;
}

int32_t TFileImageReader::Int32() {
    return qFromLittleEndian<int32_t>(Take(4));
}

int64_t TFileImageReader::Int64() {
    return qFromLittleEndian<int64_t>(Take(8));
}

bool TFileImageReader::Bool8() {
    return *Take(1) != 0;
}

double TFileImageReader::DateTime() {
    return std::bit_cast<double>(Int64());
}

QString TFileImageReader::String() {
    const int32_t units = Int32();
    if (units <= 0)
        return {};
    // Checked before the text is allocated, so a damaged count cannot demand a huge buffer. With 7
    // bytes left, 7 / 2 allows 3 units and refuses 4.
    if (units > Remaining() / 2)
        throw TFileImageError("a text runs past the end of the file");
    const char* raw = Take(qsizetype(units) * 2);
    QString text(units, Qt::Uninitialized);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(text.data(), raw, std::size_t(units) * 2);
        return text;
    }
    for (int32_t i = 0; i < units; ++i)
        text[i] = QChar(qFromLittleEndian<char16_t>(raw + 2 * i));
    return text;
}

QStringList TFileImageReader::StringList() {
    const int32_t count = Int32();
    QStringList values;
    if (count <= 0)
        return values;
    // Every entry takes at least its 4-byte length, so a larger count cannot be genuine.
    if (count > Remaining() / 4)
        throw TFileImageError("a list claims more entries than the file holds");
    values.reserve(count);
    for (int32_t i = 0; i < count; ++i)
        values.append(String());
    return values;
}

uint8_t TFileImageReader::CheckOrdinal(uint8_t ordinal, int valueCount) {
    // Ordinals count from 0: with a valueCount of 3, 2 passes and 3 throws.
    if (ordinal >= valueCount)
        throw TFileImageError("an enumeration holds a value beyond its last one");
    return ordinal;
}

uint8_t TFileImageReader::Enum8(int valueCount) {
    return CheckOrdinal(static_cast<uint8_t>(*Take(1)), valueCount);
}

uint8_t TFileImageReader::Enum32(int valueCount) {
    // All four bytes are consumed but the upper three are ignored, so a stored 0x102 is checked as
    // 2.
    return CheckOrdinal(static_cast<uint8_t>(Int32() & 0xFF), valueCount);
}

} // namespace morvane
