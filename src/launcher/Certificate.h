#pragma once

#include "launcher/Refusal.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace launcher {

constexpr std::size_t maxCertificateBytes = 65536;

// Reads the certificate file the user trusted, with the rights of whoever calls it (the child that
// has dropped to the user): not through a symbolic link, only a regular file of 1 to 64 KiB.
Checked<std::string> readCertificateFile(const char *path);

// True for PEM CERTIFICATE blocks only, at least one, with nothing but white space around them: no
// key, no other block, no text a PEM reader would skip.
bool isPemCertificates(std::string_view text);

} // namespace launcher
