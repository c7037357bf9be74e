#pragma once

#include "launcher/Refusal.h"
#include "launcher/Secret.h"

#include <chrono>
#include <optional>

namespace launcher {

// Reads the password Zelvo writes once it has seen the ready line: its length in decimal (1 to 3
// digits) and a line break, then exactly that many bytes, none of them a line break or a null
// character. Gives up when the whole of it has not come within the time. Nothing is read past it.
std::optional<Refusal> readPassword(int fd, Password &password, std::chrono::milliseconds within);

// The options pppd reads from the pipe: the password as one quoted word, and pppd's log on the
// launcher's standard error.
void optionsText(const Password &password, OptionsText &text);

} // namespace launcher
