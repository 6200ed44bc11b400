// The software text handed to the trading-software page ("setvalstr"): the table
// of the firm's client programs in a JavaScript object form,
//   {Func<id>:[{date:"…",size:"…",downcount:"…",md5:"…",status:"<1|2|3>"}],…}
// in table order; "{}" for an empty table. Field values go in as they stand (the
// page call escapes the whole text).
#pragma once

#include "software/SoftwareInfo.h"

#include <QString>

// From `table`; the caller holds the table's lock.
QString BuildSoftwareText(const SoftwareTable& table);

// From the program's software table, built while its lock is held (and released
// before the text is returned, so no script ever runs under it).
QString CurrentSoftwareText();
