// Reads a stream into one growing buffer and cuts it into whole messages with a
// protocol class (frame: 1 a message, 0 not yet, -1 framing error; reset: forget
// a message half framed). Used on the reactor thread only.
#pragma once

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "GrabkitLog.h"
#include "MessageBlocks.h"
#include "TQ_Mesg_List.h"

template <class PEER_STREAM, class TQ_MESG_DISP>
class TQ_Mesg_Receiver {
 public:
  static constexpr std::size_t kInitialBytes = 10240;
  // Free space kept before every read.
  static constexpr std::size_t kMinFreeBytes = 196;

  // get_mesg results besides 1 (read, maybe a message) and 0 (the peer closed).
  static constexpr int kReadFailed = -1;
  static constexpr int kFramingError = -2;

  TQ_Mesg_Receiver(PEER_STREAM& peer, TQ_MESG_DISP& protocol) : peer_(peer), protocol_(protocol) {
    if (open() != 0) ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "TQ_Mesg_Receiver::TQ_Mesg_Receiver"));
  }
  TQ_Mesg_Receiver(const TQ_Mesg_Receiver&) = delete;
  TQ_Mesg_Receiver& operator=(const TQ_Mesg_Receiver&) = delete;

  // The next whole message in *out (null when none is in yet) and 1; or 0 when
  // the peer closed, kReadFailed when the read failed or the buffer cannot grow,
  // kFramingError when the input is not a message of the protocol.
  int get_mesg(ACE_Message_Block** out) {
    *out = nullptr;
    if (!buffer_ || !messages_) return kReadFailed;
    if (messages_->count() == 0) {
      const int got = recv_mesg();
      if (got == kWouldBlock) return 1;
      if (got <= 0) return got;
      for (;;) {
        ACE_Message_Block* message = nullptr;
        const int framed = protocol_.frame(buffer_.get(), &message);
        if (framed == 0) break;
        if (framed < 0) {
          ACE_ERROR((LM_ERROR,
                     "<TQ_Mesg_Receiver<PEER_STREAM,TQ_MESG_DISP>::get_mesg> dispatch error!!! retur -1\n"));
          return kFramingError;
        }
        messages_->put_tail(&message);
      }
      if (messages_->count() == 0) return 1;
    }
    messages_->take(out);
    return 1;
  }

  // The next message framed already, without reading; false when there is none.
  bool take_framed(ACE_Message_Block** out) {
    *out = nullptr;
    return messages_ && messages_->count() > 0 && messages_->take(out) >= 0;
  }

  // Bytes and messages received but not taken yet.
  bool has_pending() const {
    return (messages_ && messages_->count() > 0) || (buffer_ && buffer_->length() > 0);
  }

  // Forget everything received (the stream is about to change).
  void reset() {
    if (messages_) messages_->clear();
    if (buffer_) buffer_->reset();
    protocol_.reset();
    bytes_read_ = 0;
  }

  // The bytes read from the stream since the last call.
  std::size_t take_bytes_read() {
    const std::size_t bytes = bytes_read_;
    bytes_read_ = 0;
    return bytes;
  }

  const ACE_Message_Block& buffer() const { return *buffer_; }

  // One read into the buffer's free space, growing it first when needed: the byte
  // count, 0 when the peer closed, kWouldBlock, or kReadFailed.
  int recv_mesg() {
    if (buffer_->space() < kMinFreeBytes && new_buf() != 0) return kReadFailed;
    const std::size_t space = buffer_->space();
    const ssize_t got = peer_.recv(buffer_->wr_ptr(), space);
    if (got > 0) {
      buffer_->wr_ptr(static_cast<std::size_t>(got));
      bytes_read_ += static_cast<std::size_t>(got);
      return static_cast<int>(got);
    }
    if (got == 0) return 0;
    if (errno == EWOULDBLOCK || errno == EAGAIN || errno == EINTR) return kWouldBlock;
    ACE_ERROR((LM_ERROR,
               "<TQ_Mesg_Receiver<PEER_STREAM,TQ_MESG_DISP>::recv_mesg> recv( %@, %d ) return < 0: %p\n",
               buffer_->wr_ptr(), static_cast<int>(space), "errinfo:"));
    return kReadFailed;
  }

  // Make room: compact into a fresh buffer, doubling it when the unread bytes
  // leave less than kMinFreeBytes. 0, or -1 (the old buffer kept).
  int new_buf() {
    const std::size_t unread = buffer_->length();
    const std::size_t size = buffer_->size();
    std::size_t new_size = kInitialBytes;
    if (unread >= size - kMinFreeBytes) {
      new_size = 2 * size;
    } else if (unread >= kInitialBytes - kMinFreeBytes) {
      new_size = size;
    }
    grabkit::BlockPtr fresh(grabkit::make_block(new_size));
    if (!fresh) {
      ACE_ERROR((LM_ERROR,
                 "<TQ_Mesg_Receiver<PEER_STREAM,TQ_MESG_DISP>::new_buf> alloc memory for new_blk(%d) error!!! "
                 "retrun -1\n",
                 static_cast<int>(new_size)));
      return -1;
    }
    std::memcpy(fresh->wr_ptr(), buffer_->rd_ptr(), unread);
    fresh->wr_ptr(unread);
    buffer_ = std::move(fresh);
    return 0;
  }

 private:
  static constexpr int kWouldBlock = -3;

  int open() {
    if (!buffer_) buffer_.reset(grabkit::make_block(kInitialBytes));
    if (!messages_) messages_.reset(new (std::nothrow) TQ_Mesg_List);
    return buffer_ && messages_ ? 0 : -1;
  }

  PEER_STREAM& peer_;
  TQ_MESG_DISP& protocol_;
  grabkit::BlockPtr buffer_;
  std::unique_ptr<TQ_Mesg_List> messages_;
  std::size_t bytes_read_ = 0;
};
