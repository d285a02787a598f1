#pragma once

// Holders for OpenSSL's handles.

#include "cvn_platform_cholders/Handle.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace cvn::cholders {

using SslPtr = Unique<SSL, SSL_free>;
using SslCtxPtr = Unique<SSL_CTX, SSL_CTX_free>;
using BioPtr = Unique<BIO, BIO_free>;
using X509Ptr = Unique<X509, X509_free>;
using X509ExtensionPtr = Unique<X509_EXTENSION, X509_EXTENSION_free>;
using X509StorePtr = Unique<X509_STORE, X509_STORE_free>;
using X509StoreCtxPtr = Unique<X509_STORE_CTX, X509_STORE_CTX_free>;
using EvpPkeyPtr = Unique<EVP_PKEY, EVP_PKEY_free>;
using EvpCipherCtxPtr = Unique<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

// Memory that OpenSSL allocated for the caller (i2d_*, ASN1_STRING_to_UTF8); OPENSSL_free is a macro.
struct OpenSslFree {
    void operator()(void* p) const noexcept { OPENSSL_free(p); }
};
template <class T>
using OpenSslMemPtr = std::unique_ptr<T, OpenSslFree>;

// A stack of certificates that owns them.
struct X509StackRelease {
    void operator()(STACK_OF(X509) * s) const noexcept { sk_X509_pop_free(s, X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackRelease>;

}  // namespace cvn::cholders
