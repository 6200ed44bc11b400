// The error numbers the connect race writes into a server's settings ("error_no"),
// and their texts ("error_info", GBK, as every 8-bit text of the settings objects).
// A leaf: the race, the callback object and their callers all read it.
#pragma once

//   -1 "NewESBMessage返回NULL。"                  no message for received bytes
//   -2 "消息解析失败，msg->SetBuffer返回非0。"    received bytes did not parse
//   -3 "连接已经断开"                              the connection closed
//   -4 "测速超时"                                  the run timed out without it
enum SpeedError {
  SPEED_NO_MESSAGE = -1,
  SPEED_BAD_MESSAGE = -2,
  SPEED_CLOSED = -3,
  SPEED_TIMEOUT = -4,
};

// The text of `code`; "" for a number that is none of the above.
const char* SpeedErrorText(int code);
