// Server text for a label that shows rich text. Qt's rich text reads every picture,
// style sheet and background it names itself, from local files, on the GUI thread
// (a device or a FIFO named there stops or hangs the program), so a text that names
// any such resource shows as its plain text instead; any other markup stands.
#pragma once

#include <QString>

// `text` as it stands when it names no resource; else its plain text, escaped for
// a rich-text label.
QString InertRichText(const QString& text);
