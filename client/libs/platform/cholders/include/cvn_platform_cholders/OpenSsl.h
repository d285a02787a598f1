/*
 * Pairs OpenSSL handle types with their free functions, so that a handle is released when its
 * holder goes.
 */
#pragma once

// Holders for OpenSSL's handles.

#include "cvn_platform_cholders/Handle.h"

#include <openssl/bio.h>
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

// A stack of certificates that owns them.
struct X509StackRelease {
    // Frees each certificate with X509_free and then the stack itself; sk_X509_free alone would
    // leave the certificates behind. pop_free takes two arguments, hence a functor of its own.
    // unique_ptr does not call it for a null pointer.
    void operator()(STACK_OF(X509) * s) const noexcept { sk_X509_pop_free(s, X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackRelease>;

}  // namespace cvn::cholders
