// The preferences loader on arbitrary file contents: whatever it takes from them, the file it saves
// for it reads back as the same choices, whole and without a word of a problem.
#include "settings/Preferences.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const Preferences::Loaded loaded = Preferences::parse(bytes);
    if (loaded.problem && loaded.problem->isEmpty()) {
        std::fprintf(stderr, "fuzz_preferences_parse: a problem without words\n");
        std::abort();
    }
    const Preferences::Loaded again = Preferences::parse(Preferences::encode(loaded.preferences));
    if (again.problem || !(again.preferences == loaded.preferences)) {
        std::fprintf(stderr, "fuzz_preferences_parse: the saved file reads back otherwise\n");
        std::abort();
    }
    return 0;
}
