// Every implementation of encrypt() and decrypt() built for this host, for
// suites that run one table of cases through each.
#ifndef LANEMIX_TESTS_CIPHER_IMPLS_H
#define LANEMIX_TESTS_CIPHER_IMPLS_H

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "cipher.h"
#include "cipher_internal.h"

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

inline std::string cipher_impl_name(const testing::TestParamInfo<cipher_impl> &info)
{
    return info.param.name;
}

#endif
