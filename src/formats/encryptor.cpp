/*
 * Scrambles and restores bytes with a running 16-bit key. One template serves both directions,
 * with or without the bitwise NOT, and the public functions mostly choose its flags. The key after
 * each byte depends on the plain byte just handled, so a buffer has to be worked through from its
 * first byte, in order.
 */
#include "formats/encryptor.h"

namespace morvane {

namespace {

// The sum wraps at 8 bits and the result at 16. With key 0x0102, plain 0xFF, M 3 and A 5, the sum
// 0x101 becomes 1 and the next key is 8.
uint16_t NextKey(uint16_t key, uint8_t plain, const TFileKey& fileKey) {
    const auto mixed = static_cast<uint16_t>((plain + (key & 0xFF)) & 0xFF);
    return static_cast<uint16_t>(mixed * fileKey.M + fileKey.A);
}

// One pass over the bytes; `Inverted` folds the bitwise NOT of the stored form into the same pass.
template <bool Encrypting, bool Inverted = false>
bool Transform(const uint8_t* source, std::size_t sourceLength, uint8_t* destination, const TFileKey& key,
               std::size_t destinationLength) {
    if (sourceLength != destinationLength)
        return false;
    uint16_t k = key.K0;
    for (std::size_t i = 0; i < sourceLength; ++i) {
        if constexpr (Encrypting) {
            // Kept in a local because the destination may be the same buffer, and the next key
            // still needs the plain byte after the write.
            const uint8_t plain = source[i];
            const auto out = static_cast<uint8_t>(plain ^ (k >> 8));
            destination[i] = Inverted ? static_cast<uint8_t>(~out) : out;
            k = NextKey(k, plain, key);
        } else {
            // The NOT was applied last when storing, so it is undone first here.
            const auto in = Inverted ? static_cast<uint8_t>(~source[i]) : source[i];
            const auto plain = static_cast<uint8_t>(in ^ (k >> 8));
            destination[i] = plain;
            k = NextKey(k, plain, key);
        }
    }
    return true;
}

// Works in place: each byte is read before it is overwritten, and an image of megabytes is not
// allocated a second time.
template <bool Encrypting> QByteArray ApplyInverted(QByteArray bytes) {
    const auto size = static_cast<std::size_t>(bytes.size());
    // Non-const data() detaches, so a caller that kept its own copy of the array still has the old
    // bytes.
    auto* data = reinterpret_cast<uint8_t*>(bytes.data());
    Transform<Encrypting, true>(data, size, data, FileKey, size);
    return bytes;
}

} // namespace

bool EncryptBuffer(const uint8_t* source, std::size_t sourceLength, uint8_t* destination, const TFileKey& key,
                   std::size_t destinationLength) {
    return Transform<true>(source, sourceLength, destination, key, destinationLength);
}

bool DecryptBuffer(const uint8_t* source, std::size_t sourceLength, uint8_t* destination, const TFileKey& key,
                   std::size_t destinationLength) {
    return Transform<false>(source, sourceLength, destination, key, destinationLength);
}

// Its own inverse: a second call brings the first bytes back.
void InvertStreamBytes(QByteArray& stream) {
    for (char& byte : stream)
        byte = static_cast<char>(~static_cast<unsigned char>(byte));
}

QByteArray ScrambleFileImage(QByteArray plain) {
    return ApplyInverted<true>(std::move(plain));
}

QByteArray UnscrambleFileImage(QByteArray stored) {
    return ApplyInverted<false>(std::move(stored));
}

} // namespace morvane
