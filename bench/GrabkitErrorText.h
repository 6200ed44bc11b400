// grabkit's download errors for people: code, name, the library's own text (GBK,
// turned into UTF-8) and what it usually means.
#pragma once

#include <string>

// "error -1003 (GRABKIT_ERR_CRC): 文件CRC校验错误: an unpacked file's CRC-32 ..."
std::string describe_grabkit_error(int code, const std::string& gbk_text);

// GBK bytes as UTF-8; bytes that are not GBK are kept as they are.
std::string gbk_to_utf8(const std::string& gbk);
