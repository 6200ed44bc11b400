// The requests the program sends to the push server over the live connection: a
// middleware request message for the function id whose body is one row of text
// fields, each defined as 'S', width 255, scale 4.
#pragma once

#include "n4sdk/n4ref.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

class N4Connection;
class N4Message;

struct PushRequest {
  int functionId = 0;
  std::vector<std::pair<QByteArray, QByteArray>> fields;  // name, 8-bit value, in order
};

PushRequest SoftwareInfoRequest();                        // 51029, the whole software list
PushRequest SubscribeRequest();                           // 65010, subscription to pushed notices
PushRequest HeartbeatRequest();                           // 20521
PushRequest DownloadCountRequest(const QString& softId);  // 51030, one more download of softId

// The message for `request`; null when the message or its packer cannot be made.
N4Ref<N4Message> BuildRequestMessage(const PushRequest& request);

// Builds and sends `request` on `connection`: Send's result, or -1 when there is no
// connection (nothing is built then) or the message cannot be made.
int SendPushRequest(N4Connection* connection, const PushRequest& request);
