/*
 * Builds the fixed requests as ordered field lists and turns a list into one middleware request
 * message. Every field is defined first, then every value is appended in the same order, forming a
 * single row that becomes the message body.
 */
#include "net/PushRequest.h"

#include "n4sdk/n4connection.h"
#include "n4sdk/n4packer.h"
#include "platform/Gbk.h"

namespace {

// The fixed values the firm's server expects.
const QByteArray kFundAccount = QByteArrayLiteral("33324551");

}  // namespace

PushRequest SoftwareInfoRequest() {
  return {51029, {{"vc_soft_id", "all"}, {"vc_soft_version", ""}}};
}

PushRequest SubscribeRequest() {
  return {65010, {{"vc_fundaccount", kFundAccount}, {"c_oper", "1"}, {"l_depart_no_send", "1001"}, {"subcribe_flag", "-1"}}};
}

PushRequest HeartbeatRequest() { return {20521, {{"cc", kFundAccount}}}; }

PushRequest DownloadCountRequest(const QString& softId) {
  // The id is converted to GBK, the 8-bit form in which the field values are carried.
  return {51030, {{"vc_soft_id", quillon::toGbk(softId)}}};
}

N4Ref<N4Message> BuildRequestMessage(const PushRequest& request) {
  N4Ref<N4Message> message = HoldN4(NewESBMessage(1));
  const N4Ref<N4Packer> packer = HoldN4(NewPacker(32));
  // Both objects are checked before either is used; if either one is missing, null is returned and
  // nothing is sent.
  if (!message || !packer) return nullptr;
  message->Prepare(N4_KIND_REQUEST, request.functionId);
  packer->Begin();
  // Both loops walk the same vector, so the nth appended value lands in the nth defined field.
  for (const auto& field : request.fields) packer->DefineField(field.first.constData(), 'S', 255, 4);
  for (const auto& field : request.fields) packer->AppendString(field.second.constData());
  packer->End();
  message->GetItem(TAG_MESSAGE_BODY)->SetRawData(packer->GetBuffer(), packer->GetLength());
  return message;
}

int SendPushRequest(N4Connection* connection, const PushRequest& request) {
  if (!connection) return -1;
  const N4Ref<N4Message> message = BuildRequestMessage(request);
  if (!message) return -1;
  return connection->Send(message.get(), 0, 0x101);
}
