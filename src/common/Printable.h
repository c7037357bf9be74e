#pragma once

#include <QString>
#include <QStringView>

// Texts for a terminal or a file that came from elsewhere (a settings file, the server, the tunnel's
// output, the other end of a socket): each character that would move the cursor, start an escape
// sequence, break a line or turn the text's direction is written as a visible escape instead.
namespace zelvo {

// For a value within a line: every control character (C0, DEL, C1), the Unicode line and
// paragraph separators and the bidirectional controls as \n, \r, \t, \xHH below U+0020 and \uHHHH
// from DEL on, and a backslash doubled, so that the value reads back unambiguously.
QString printable(QStringView text);

// For a text of lines made of printable values (a report, --status, a message): the same for every
// character but the line end, with backslashes left as they are. On JSON it gives the same JSON,
// as its own escapes already cover the characters below U+0020.
QString printableLines(QStringView text);

} // namespace zelvo
