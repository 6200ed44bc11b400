/*
 * Looks up the GBK text of a race error number in a table built on the first call.
 */
#include "net/SpeedErrors.h"

#include "platform/Gbk.h"

const char* SpeedErrorText(int code) {
  static const QByteArray texts[] = {
      quillon::toGbk(QStringLiteral("NewESBMessage返回NULL。")),
      quillon::toGbk(QStringLiteral("消息解析失败，msg->SetBuffer返回非0。")),
      quillon::toGbk(QStringLiteral("连接已经断开")),
      quillon::toGbk(QStringLiteral("测速超时")),
  };
  if (code > SPEED_NO_MESSAGE || code < SPEED_TIMEOUT) return "";
  // -1 reads texts[0], -4 reads texts[3].
  return texts[-code - 1].constData();
}
