#pragma once

#include "cvn_common/NCrypt/MD5Hash.h"
#include "cvn_common/NCrypt/SHA256Hash.h"
#include "cvn_common/Utils/EString.h"

#include <string>

namespace NCrypt {

// Digests as text; available for MD5Hash and SHA256Hash.
template <class H>
class Hash {
public:
    // Hashes data with a fresh H and appends the digest to out as lower-case hexadecimal, high digit first.
    static void appendHex(const Utils::EString& data, std::string& out);
};

extern template class Hash<MD5Hash>;
extern template class Hash<SHA256Hash>;

}  // namespace NCrypt
