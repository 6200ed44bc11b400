// The same work done the plain way, to measure grabkit against: curl on one
// connection (its configuration files), a CRC pass with zlib, and zlib's own
// unpacking in memory.
#pragma once

#include <string>

#include "DownloadList.h"
#include "Figures.h"

// A curl configuration that fetches `url` in ranges of `range_bytes`, one request
// after the other on one connection ("next"), all to standard output.
std::string curl_ranges_config(const std::string& url, int64_t size, int range_bytes);
// A curl configuration that fetches every pack of the list from `base_url` (with
// its trailing '/') into `folder` under its server name.
std::string curl_files_config(const std::string& base_url, const DownloadList& list, const std::string& folder);

// Reads every listed file under `folder` and tests its CRC-32; *mismatches gets
// the number of files missing or different. Wall and CPU time of this thread.
Figures crc_pass(const DownloadList& list, const std::string& folder, int* mismatches);

// Unpacks every listed pack from `www` in memory with zlib and tests the CRC-32
// of the result: zlib's own speed, without files. *mismatches as above.
Figures zlib_unpack_in_memory(const DownloadList& list, const std::string& www, int* mismatches);
