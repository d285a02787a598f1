#include "cvn_common/NCrypt/DES.h"

#include "DESKey.h"

#include "cvn_platform_crypto/Des.h"

#include <cstring>

namespace NCrypt {

namespace {

constexpr size_t kKeyLength = 8;

}  // namespace

DES::DES() : m_key(std::make_unique<uint8_t[]>(kKeyLength)) {}

DES::~DES() { explicit_bzero(m_key.get(), kKeyLength); }

void DES::setKey(const void* key) { std::memcpy(m_key.get(), key, kKeyLength); }

void DES::ecbEncrypt(const void* in, void* out) const { cvn::crypto::desEcbEncrypt(m_key.get(), in, out); }

void expandDesKey56(const uint8_t in[7], uint8_t out[8]) {
    out[0] = in[0];
    for (int i = 1; i <= 6; ++i) out[i] = uint8_t((in[i] >> i) | (in[i - 1] << (8 - i)));
    out[7] = uint8_t(in[6] << 1);
}

void des56(DES& des, const void* key, const void* in, void* out) {
    uint8_t expanded[kKeyLength];
    expandDesKey56(static_cast<const uint8_t*>(key), expanded);
    des.setKey(expanded);
    explicit_bzero(expanded, sizeof expanded);
    des.ecbEncrypt(in, out);
}

}  // namespace NCrypt
