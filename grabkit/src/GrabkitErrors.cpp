#include "GrabkitErrors.h"

#include "http_download_impl.h"

namespace grabkit {

// GBK bytes; the UTF-8 text of each is in its comment.
const char* error_text(int code) {
  switch (code) {
    case GRABKIT_ERR_CONN_RESET:  // 底层通讯连接被重置
      return "\xb5\xd7\xb2\xe3\xcd\xa8\xd1\xb6\xc1\xac\xbd\xd3\xb1\xbb\xd6\xd8\xd6\xc3";
    case GRABKIT_ERR_HTTP_ANSWER:  // http业务应答错误
      return "http" "\xd2\xb5\xce\xf1\xd3\xa6\xb4\xf0\xb4\xed\xce\xf3";
    case GRABKIT_ERR_CRC:  // 文件CRC校验错误
      return "\xce\xc4\xbc\xfe" "CRC" "\xd0\xa3\xd1\xe9\xb4\xed\xce\xf3";
    case GRABKIT_ERR_FILE_OPEN:  // 文件打开错误
      return "\xce\xc4\xbc\xfe\xb4\xf2\xbf\xaa\xb4\xed\xce\xf3";
    case GRABKIT_ERR_DECOMPRESS:  // 文件解压错误
      return "\xce\xc4\xbc\xfe\xbd\xe2\xd1\xb9\xb4\xed\xce\xf3";
    case GRABKIT_ERR_DISK_FULL:  // 文件写入失败，磁盘已满
      return "\xce\xc4\xbc\xfe\xd0\xb4\xc8\xeb\xca\xa7\xb0\xdc\xa3\xac\xb4\xc5\xc5\xcc\xd2\xd1\xc2\xfa";
    default:
      return "";
  }
}

}  // namespace grabkit
