// Export markers of libsysprim.so. The library builds with hidden symbols; only
// what carries SYSPRIM_API (and what sysprim.map lets through) is exported.
#pragma once

#define SYSPRIM_API __attribute__((visibility("default")))
// Private helpers of an exported class, kept out of the export table.
#define SYSPRIM_LOCAL __attribute__((visibility("hidden")))
