/*
 * Builds one readable line from a grabkit error code and its GBK message: a table pairs known
 * codes with their constant names and usual meanings, and the message passes through an iconv
 * GBK-to-UTF-8 conversion before it is joined in.
 */
#include "GrabkitErrorText.h"

#include <iconv.h>

#include "http_download_impl.h"

namespace {

struct Known {
  int code;
  const char* name;
  const char* meaning;
};

const Known kKnown[] = {
    {GRABKIT_ERR_CONN_RESET, "GRABKIT_ERR_CONN_RESET", "the server closed or reset the connection, or went silent"},
    {GRABKIT_ERR_HTTP_ANSWER, "GRABKIT_ERR_HTTP_ANSWER",
     "the server's answer was not the part of the file asked for (missing file, or a size in the list that differs)"},
    {GRABKIT_ERR_CRC, "GRABKIT_ERR_CRC", "an unpacked file's CRC-32 differs from the list"},
    {GRABKIT_ERR_FILE_OPEN, "GRABKIT_ERR_FILE_OPEN",
     "a local folder or file cannot be made, or the list names a path outside the download folder"},
    {GRABKIT_ERR_DECOMPRESS, "GRABKIT_ERR_DECOMPRESS", "a downloaded pack cannot be unpacked"},
    {GRABKIT_ERR_DISK_FULL, "GRABKIT_ERR_DISK_FULL", "writing a downloaded part to disk failed (disk full?)"},
};

}  // namespace

std::string gbk_to_utf8(const std::string& gbk) {
  iconv_t cd = ::iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return gbk;
  std::string in = gbk;
  // Twice the input plus slack is enough, because a two-byte GBK character becomes at most three
  // UTF-8 bytes and a single byte stays one.
  std::string out(in.size() * 2 + 8, '\0');
  char* src = in.data();
  char* dst = out.data();
  std::size_t src_left = in.size(), dst_left = out.size();
  const std::size_t converted = ::iconv(cd, &src, &src_left, &dst, &dst_left);
  ::iconv_close(cd);
  // On any conversion failure the whole input comes back unchanged, not the part converted so far.
  if (converted == static_cast<std::size_t>(-1)) return gbk;
  out.resize(out.size() - dst_left);
  return out;
}

std::string describe_grabkit_error(int code, const std::string& gbk_text) {
  std::string text = "error " + std::to_string(code);
  const Known* known = nullptr;
  for (const Known& k : kKnown) {
    // There is no break, so with a duplicated code the last matching entry would win.
    if (k.code == code) known = &k;
  }
  if (known != nullptr) text += std::string(" (") + known->name + ")";
  text += ": " + gbk_to_utf8(gbk_text);
  if (known != nullptr) text += std::string(": ") + known->meaning;
  return text;
}
