/*
 * Builds text messages and turns copy-data messages into byte frames and back. encodeCopyDataFrame
 * writes the tag, then dwData and cbData as little-endian 32-bit values, then the bytes.
 * decodeCopyDataFrame reads a buffer that may still be growing and answers whether it needs more
 * bytes, holds exactly one frame, or can never become one.
 */
#include "platform/CopyData.h"

#include <QtEndian>

namespace quillon {

namespace {
const QByteArray kFrameTag("QCD1");
const QByteArray kAnswer("QCDA");
constexpr int kHeaderSize = 12;  // tag, dwData, cbData

void appendU32(QByteArray* out, quint32 value) {
  uchar bytes[4];
  qToLittleEndian(value, bytes);
  out->append(reinterpret_cast<const char*>(bytes), 4);
}

quint32 readU32(const QByteArray& in, int offset) {
  return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(in.constData() + offset));
}
}  // namespace

CopyData CopyData::fromText(const QByteArray& text) {
  CopyData message;
  message.data = text;
  message.data.append('\0');
  return message;
}

QByteArray CopyData::text() const {
  // Stops at the first zero; data without any zero is returned whole.
  const int zero = data.indexOf('\0');
  return zero < 0 ? data : data.left(zero);
}

QByteArray encodeCopyDataFrame(const CopyData& message) {
  QByteArray frame = kFrameTag;
  appendU32(&frame, message.dwData);
  appendU32(&frame, static_cast<quint32>(message.data.size()));
  frame.append(message.data);
  return frame;
}

FrameStatus decodeCopyDataFrame(const QByteArray& buffer, CopyData* message) {
  // Only as much of the tag as the buffer holds is compared, so a buffer holding just "QC" is
  // Incomplete, while a wrong first byte is Invalid at once.
  const int tagBytes = qMin(buffer.size(), kFrameTag.size());
  if (buffer.left(tagBytes) != kFrameTag.left(tagBytes)) return FrameStatus::Invalid;
  if (buffer.size() < kHeaderSize) return FrameStatus::Incomplete;
  const quint32 cbData = readU32(buffer, 8);
  // The cap is checked before the sum below, so kHeaderSize + cbData stays within int; cbData 5
  // gives total 17.
  if (cbData > static_cast<quint32>(kMaxCopyDataBytes)) return FrameStatus::Invalid;
  const int total = kHeaderSize + static_cast<int>(cbData);
  if (buffer.size() < total) return FrameStatus::Incomplete;
  // Bytes after the frame make it Invalid: a buffer must hold one frame and nothing more.
  if (buffer.size() > total) return FrameStatus::Invalid;
  message->dwData = readU32(buffer, 4);
  message->data = buffer.mid(kHeaderSize);
  return FrameStatus::Complete;
}

QByteArray copyDataAnswer() { return kAnswer; }

}  // namespace quillon
