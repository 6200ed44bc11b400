// One copy-data window message (the WM_COPYDATA payload): `dwData` and the bytes of
// `lpData`, whose count is `cbData`. Text messages carry their terminating zero.
//
// Between processes a message travels over the window's local socket as one frame:
//   "QCD1", dwData (u32, little endian), cbData (u32, little endian), cbData bytes
// and the window answers "QCDA" once it has handled the message.
#pragma once

#include <QByteArray>
#include <QMetaType>

namespace quillon {

// Larger messages are refused by the sender and dropped by the window.
constexpr int kMaxCopyDataBytes = 64 * 1024;

struct CopyData {
  quint32 dwData = 0;
  QByteArray data;  // data.size() is cbData

  // The text and its terminating zero, dwData 0: "exit" gives cbData 5.
  static CopyData fromText(const QByteArray& text);
  // The bytes up to the first zero, never more than cbData.
  QByteArray text() const;
};

enum class FrameStatus { Incomplete, Complete, Invalid };

QByteArray encodeCopyDataFrame(const CopyData& message);

// Reads the frame that `buffer` holds. Incomplete: more bytes are needed. Invalid:
// a wrong tag, cbData above the cap, or bytes beyond the frame.
FrameStatus decodeCopyDataFrame(const QByteArray& buffer, CopyData* message);

// The window's answer once it has handled a frame.
QByteArray copyDataAnswer();

}  // namespace quillon

Q_DECLARE_METATYPE(quillon::CopyData)
