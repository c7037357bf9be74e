#!/bin/sh
# Runs a test command under the font set with Noto Sans Mono that scripts/test-session makes, and
# tells the test which monospaced family it must then meet. Skipped (77) where the set is missing.
if [ -z "${ZELVO_TEST_FONTS_NOTO_MONO:-}" ]; then
    echo "SKIP: no font set with Noto Sans Mono: run under scripts/test-session, with fonts-noto-mono installed (scripts/setup)"
    exit 77
fi
FONTCONFIG_FILE=$ZELVO_TEST_FONTS_NOTO_MONO ZELVO_EXPECT_MONOSPACED_FAMILY="Noto Sans Mono" exec "$@"
