// Preloaded into sstpc by zelvo-tunnel, as root, so that the client's own TLS session accepts
// exactly what Zelvo's check decided: a certificate made out for the server's name under the
// system's authorities, or the certificate the user pinned. sstpc checks no host name, and trusts
// only authorities, so a pinned certificate of a private authority's server would never pass.
//
// The launcher sets, for sstpc alone:
//   ZELVO_TLS_HOST  the server's host name or address, as the user gave it (no port, no brackets)
//   ZELVO_TLS_PIN   the root-only copy of the pinned certificate (the server's own, or an authority
//                   that vouches for the host); absent: the system's authorities
// and gives sstpc that copy as its only authority (an empty folder as --ca-path). sstpc makes one
// SSL object per connection, with SSL_new, after its context is set up: that is where the
// expectation goes in. Without a host the
// guard makes no TLS session at all: the client fails rather than trusting less.
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

// Plain data, set up before any constructor of the program runs: a member with a constructor of its
// own would be initialised after this library's constructor had filled it in.
struct Expectation
{
    char host[256];
    bool address = false;
    // What the user pinned: the server's own certificate, the only anchor, whose name need not match
    // (a self-signed server's often does not); or an authority, the only anchor, for the host.
    X509 *pinned;
    bool ready = false;
};

Expectation expected = {};

bool isAddress(const char *host)
{
    unsigned char bytes[16];
    return inet_pton(AF_INET, host, bytes) == 1 || inet_pton(AF_INET6, host, bytes) == 1;
}

__attribute__((constructor)) void readExpectation()
{
    const char *host = std::getenv("ZELVO_TLS_HOST");
    const char *pin = std::getenv("ZELVO_TLS_PIN");
    const std::size_t length = host == nullptr ? 0 : std::strlen(host);
    if (length > 0 && length < sizeof expected.host) {
        std::memcpy(expected.host, host, length + 1);
        expected.address = isAddress(expected.host);
        if (pin != nullptr) {
            if (FILE *file = std::fopen(pin, "re")) {
                expected.pinned = PEM_read_X509(file, nullptr, nullptr, nullptr);
                std::fclose(file);
            }
        }
        // A pin that cannot be read leaves nothing to trust.
        expected.ready = pin == nullptr || expected.pinned != nullptr;
    }
    // pppd and its scripts, which the client starts, get none of it.
    unsetenv("LD_PRELOAD");
    unsetenv("ZELVO_TLS_HOST");
    unsetenv("ZELVO_TLS_PIN");
}

// The name check's only exception: the server presented exactly the certificate the user pinned.
int acceptPinnedServer(int ok, X509_STORE_CTX *context)
{
    if (ok == 1)
        return 1;
    const int error = X509_STORE_CTX_get_error(context);
    const bool name = error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH;
    X509 *presented = X509_STORE_CTX_get_current_cert(context);
    if (name && X509_STORE_CTX_get_error_depth(context) == 0 && presented != nullptr &&
        X509_cmp(presented, expected.pinned) == 0) {
        X509_STORE_CTX_set_error(context, X509_V_OK);
        return 1;
    }
    return 0;
}

bool expect(SSL *ssl)
{
    X509_VERIFY_PARAM *parameters = SSL_get0_param(ssl);
    if (expected.address) {
        if (X509_VERIFY_PARAM_set1_ip_asc(parameters, expected.host) != 1)
            return false;
    } else {
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(ssl, expected.host) != 1)
            return false;
    }
    if (expected.pinned != nullptr) {
        // The pin, the only certificate in the client's store, is an anchor by itself: a server
        // certificate that is not byte for byte the same, or not issued by the pinned authority,
        // finds no issuer there.
        if (X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_PARTIAL_CHAIN) != 1)
            return false;
        SSL_set_verify(ssl, SSL_get_verify_mode(ssl), acceptPinnedServer);
    }
    // The bare name, as Zelvo's own check sends it; an address is never a server name. (The call
    // SSL_set_tlsext_host_name stands for, without the macro's C cast.)
    return expected.address ||
           SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, expected.host) == 1;
}

} // namespace

extern "C" __attribute__((visibility("default"))) SSL *SSL_new(SSL_CTX *context)
{
    using Next = SSL *(*)(SSL_CTX *);
    static const auto next = reinterpret_cast<Next>(dlsym(RTLD_NEXT, "SSL_new"));
    if (next == nullptr)
        return nullptr;
    if (!expected.ready) {
        std::fputs("zelvo-tunnel: the TLS guard has no server to expect\n", stderr);
        return nullptr;
    }
    SSL *ssl = next(context);
    if (ssl != nullptr && !expect(ssl)) {
        SSL_free(ssl);
        std::fputs("zelvo-tunnel: the TLS guard could not set what to expect\n", stderr);
        return nullptr;
    }
    return ssl;
}
