/*
 * Computes 128-bit XXH3 digests as hexadecimal text, either in one call or piece by piece through
 * a state that the constructor allocates and resets. Both ways give the same text for the same
 * bytes.
 */
#include "TextDigest.h"

#include <new>
#include <xxhash.h>

namespace {

// The canonical form fixes the byte order, so the 32 digits are alike on every machine.
QByteArray hexOf(XXH128_hash_t hash) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, hash);
    return QByteArray(reinterpret_cast<const char *>(canonical.digest), sizeof(canonical.digest)).toHex();
}

} // namespace

void TextDigest::Free::operator()(XXH3_state_s *state) const {
    XXH3_freeState(state);
}

TextDigest::TextDigest() : m_state(XXH3_createState()) {
    if (!m_state)
        throw std::bad_alloc();
    XXH3_128bits_reset(m_state.get());
}

TextDigest::~TextDigest() = default;

void TextDigest::addData(QByteArrayView bytes) {
    XXH3_128bits_update(m_state.get(), bytes.data(), size_t(bytes.size()));
}

QByteArray TextDigest::hexResult() const {
    return hexOf(XXH3_128bits_digest(m_state.get()));
}

QByteArray TextDigest::hex(QByteArrayView bytes) {
    return hexOf(XXH3_128bits(bytes.data(), size_t(bytes.size())));
}
