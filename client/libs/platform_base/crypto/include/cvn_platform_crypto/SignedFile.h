#pragma once

#include <string>

namespace cvn::crypto {

// What reading a downloaded package once gave: its MD5 and whether its detached signature holds.
struct SignedFileCheck {
    // The whole file was read.
    bool read = false;
    // An ECDSA P-256 signature over the SHA-256 of the whole file, DER-encoded (as `openssl dgst -sha256 -sign`
    // writes it), made by the key.
    bool signatureValid = false;
    // 32 lower-case hexadecimal characters; empty when the file could not be read.
    std::string md5Hex;
    // Why the signature does not hold, for the log; empty when it holds.
    std::string reason;
};

// Reads the open file from its current position to its end in blocks, never all at once. publicKeyPem: a PEM
// "PUBLIC KEY" of a P-256 key; an empty, unreadable or other kind of key refuses every file. Any thread.
SignedFileCheck checkSignedFile(int fd, const std::string& signatureDer, const std::string& publicKeyPem);

}  // namespace cvn::crypto
