// Every implementation of encrypt() and decrypt() built for this host, for
// suites that run one table of cases through each and for the constant-time
// check. Needs no GoogleTest header.
#ifndef LANEMIX_TESTS_CIPHER_IMPLS_H
#define LANEMIX_TESTS_CIPHER_IMPLS_H

#include <ostream>
#include <string>

#include "cipher/cipher.h"
#include "cipher/cipher_internal.h"

struct cipher_impl {
    const char *name;
    void (*encrypt)();
    void (*decrypt)();
};

inline const cipher_impl all_cipher_impls[] = {
    {"chosen", encrypt, decrypt},
    {"portable", encrypt_portable, decrypt_portable},
#if LANEMIX_HAVE_SSE2
    {"sse2", encrypt_sse2, decrypt_sse2},
#endif
};

inline void PrintTo(const cipher_impl &impl, std::ostream *out)
{
    *out << impl.name;
}

// Names a parameterised test by its implementation; `Info` is GoogleTest's
// TestParamInfo<cipher_impl>.
struct cipher_impl_name {
    template <class Info> std::string operator()(const Info &info) const { return info.param.name; }
};

#endif
