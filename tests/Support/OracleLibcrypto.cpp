// The reference digest from libcrypto's EVP MD5.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <vector>

#include "Oracle.h"

std::string OracleHex(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &size, EVP_md5(), nullptr) != 1) return "libcrypto failed";
    return HexDigits(std::span<const unsigned char>(md, size));
}

std::string OracleHexOfFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "libcrypto failed";
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1;
    std::vector<unsigned char> buffer(1 << 20);
    ssize_t n = -1;
    while (ok && (n = ::read(fd, buffer.data(), buffer.size())) > 0) {
        ok = EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(n)) == 1;
    }
    ok = ok && n == 0;
    ::close(fd);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, md, &size) == 1;
    EVP_MD_CTX_free(ctx);
    return ok ? HexDigits(std::span<const unsigned char>(md, size)) : "libcrypto failed";
}
