// The user's stock codes: "codes" of section "zixuninfo" of "codesconfig.ini", the
// one configuration store that two threads share; every access here holds its lock.
#pragma once

#include <QString>

// The stored codes ("" when none).
QString ReadStockCodes();

// Stores `codes` (GBK in the file) and saves the file. Codes holding a line break
// would not stay one INI line: they are refused, logged, and the stored codes kept.
// False when refused or when the file could not be saved.
bool WriteStockCodes(const QString& codes);
