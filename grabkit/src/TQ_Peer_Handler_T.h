// A peer handler over a connected stream: a send list drained when the socket is
// writable, and a receiver that frames input with the protocol class MESG_DISP.
//
// Threads: input, output and close run on the reactor thread; post and the mask
// operations may run on another thread too. The send list and the watched bits are
// guarded by lock_, which is never held across a call into the reactor (whose
// token the reactor thread holds while it dispatches to this handler).
#pragma once

#include <ace/INET_Addr.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <ace/Reactor.h>
#include <ace/Svc_Handler.h>
#include <ace/Synch_Traits.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "GrabkitLog.h"
#include "MessageBlocks.h"
#include "TQ_Mesg_List.h"
#include "TQ_Mesg_Receiver.h"

template <class PEER_STREAM, class MESG_DISP>
class TQ_Peer_Handler_T : public ACE_Svc_Handler<PEER_STREAM, ACE_NULL_SYNCH> {
 public:
  using Receiver = TQ_Mesg_Receiver<PEER_STREAM, MESG_DISP>;

  explicit TQ_Peer_Handler_T(ACE_Reactor* reactor)
      : ACE_Svc_Handler<PEER_STREAM, ACE_NULL_SYNCH>(nullptr, nullptr, reactor),
        receiver_(new Receiver(this->peer(), protocol_)),
        send_list_(new TQ_Mesg_List) {}

  // A new control block of 1 byte in *out (null when memory runs out); 0.
  virtual int build_ctrl_mesg(ACE_Message_Block** out) {
    *out = grabkit::make_block(1);
    return 0;
  }

  // Called for every message sent completely or dropped after a failed send,
  // before the pair is freed; frees nothing.
  virtual int destroy_ctrl_mesg(ACE_Message_Block* ctrl) {
    ACE_DEBUG((LM_DEBUG, GK_LOG_PREFIX "<TQ_Peer_Handler_T::destroy_ctrl_mesg> %@\n", ctrl));
    return 0;
  }

  // Registers `mask` unless it is watched already: 0, or the reactor's result.
  int register_mask(ACE_Reactor_Mask mask) {
    if (this->reactor() == nullptr) return -1;
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      if ((watched_ & mask) == mask) return 0;
      watched_ |= mask;
    }
    return this->reactor()->register_handler(this, mask);
  }

  // Removes `mask` when it is watched: 0, or the reactor's result.
  int remove_mask(ACE_Reactor_Mask mask) {
    if (this->reactor() == nullptr) return -1;
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      if ((watched_ & mask) == 0) return 0;
      watched_ &= ~mask;
    }
    return this->reactor()->remove_handler(this, mask);
  }

  // Queues a copy of `message` (which stays the caller's) and watches for output.
  int post(ACE_Message_Block* message) {
    grabkit::BlockPtr data(grabkit::make_block(message->length()));
    if (!data) {
      ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "TQ_Peer_Handler_T::post> alloc memory mb_send failed!!!\n"));
      return -1;
    }
    ACE_Message_Block* raw_ctrl = nullptr;
    if (build_ctrl_mesg(&raw_ctrl) == -1 || raw_ctrl == nullptr) {
      ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<TQ_Peer_Handler_T::post> build mb_ctrl failed!!!\n"));
      return -1;
    }
    grabkit::BlockPtr ctrl(raw_ctrl);
    data->copy(message->rd_ptr(), message->length());
    if (protocol_.compose(data.get()) == -1) {
      ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<TQ_Peer_Handler_T::post> add mesg header failed!!!\n"));
      return -1;
    }
    ctrl->cont(data.release());
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      if (!send_list_) {
        ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<TQ_Peer_Handler_T::post> mesg_send_list_ invalid!!!\n"));
        return -1;
      }
      ACE_Message_Block* pair = ctrl.release();
      send_list_->put_tail(&pair);
    }
    register_mask(ACE_Event_Handler::WRITE_MASK);
    return 0;
  }

  // One send attempt of the block's unread bytes: the count sent (the read pointer
  // moves past them), 0 under flow control, -1 on failure. Never raises SIGPIPE.
  int send_mesg(ACE_Message_Block* data) {
    ACE_INET_Addr remote;
    if (this->peer().get_handle() == ACE_INVALID_HANDLE || this->peer().get_remote_addr(remote) == -1) {
      ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<TQ_Peer_Handler_T::send_mesg> Peer Invalid!!!\n"));
      return -1;
    }
    if (data == nullptr) {
      ACE_ERROR((LM_ERROR, GK_LOG_PREFIX "<TQ_Peer_Handler_T::send_mesg> 0 == send_mesg!!!\n"));
      return -1;
    }
    const ssize_t sent = this->peer().send(data->rd_ptr(), data->length(), MSG_NOSIGNAL);
    if (sent < 0) {
      const int error = errno;
      if (error == EWOULDBLOCK || error == EAGAIN || error == EINTR) {
        ACE_DEBUG((LM_DEBUG,
                   GK_LOG_PREFIX "<TQ_Peer_Handler_T::send_mesg> send_mesg send flow-ctrl, ret = %d, "
                                 "mesg_send_list_->length() = %d\n",
                   static_cast<int>(sent), send_count()));
        return 0;
      }
      ACE_DEBUG((LM_DEBUG,
                 GK_LOG_PREFIX "<TQ_Peer_Handler_T::send_mesg> send return(%d) < 0, errno(%d), "
                               "EWOULDBLOCK(%d), EAGAIN(%d), EINTR(%d), %p\n",
                 static_cast<int>(sent), error, EWOULDBLOCK, EAGAIN, EINTR, "errinfo: "));
      return -1;
    }
    data->rd_ptr(static_cast<std::size_t>(sent));
    return static_cast<int>(sent);
  }

  // Drains the send list; -1 (stop watching for output) once it is empty.
  int handle_output(ACE_HANDLE = ACE_INVALID_HANDLE) override {
    ACE_Message_Block* raw_pair = nullptr;
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      if (send_list_->take(&raw_pair) < 0) {
        ACE_ERROR((LM_ERROR,
                   GK_LOG_PREFIX "call <TQ_Peer_Handler_T::handle_output> but send list is empty!!!\n"));
        watched_ &= ~ACE_Event_Handler::WRITE_MASK;
        return -1;
      }
    }
    grabkit::BlockPtr pair(raw_pair);
    if (send_mesg(pair->cont()) == -1) {
      ACE_ERROR((LM_ERROR,
                 GK_LOG_PREFIX "<TQ_Peer_Handler_T<PEER_STREAM,MESG_DISP>::handle_output> send_mesg error!!!\n"));
      destroy_ctrl_mesg(pair.get());
      std::lock_guard<std::recursive_mutex> guard(lock_);
      watched_ &= ~ACE_Event_Handler::WRITE_MASK;
      return -1;
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (pair->cont()->length() > 0) {
      raw_pair = pair.release();
      send_list_->put_head(&raw_pair);
      return 0;
    }
    destroy_ctrl_mesg(pair.get());
    pair.reset();
    if (send_list_->count() > 0) return 0;
    ACE_DEBUG((LM_DEBUG,
               GK_LOG_PREFIX "<TQ_Peer_Handler_T<PEER_STREAM,MESG_DISP>::handle_output> all mesg send complete! "
                             "remove write mask - this = %@\n",
               this));
    // Cleared here, under the lock, so that a post from another thread from now on
    // registers the write mask again after the reactor has removed it.
    watched_ &= ~ACE_Event_Handler::WRITE_MASK;
    return -1;
  }

  // The reactor stopped watching `mask`: drop it from the watched bits. The
  // connection is neither closed nor freed here.
  int handle_close(ACE_HANDLE = ACE_INVALID_HANDLE,
                   ACE_Reactor_Mask mask = ACE_Event_Handler::ALL_EVENTS_MASK) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    watched_ &= ~(mask & (ACE_Event_Handler::READ_MASK | ACE_Event_Handler::WRITE_MASK));
    return 0;
  }

  int watched() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return watched_;
  }

  int send_count() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return send_list_->count();
  }

  Receiver& receiver() { return *receiver_; }

 protected:
  // Drops every queued message and forgets the watched bits; for a handler that
  // the reactor no longer knows.
  void forget_queued() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    send_list_->clear();
    watched_ = 0;
  }

  MESG_DISP& protocol() { return protocol_; }

  mutable std::recursive_mutex lock_;

 private:
  int watched_ = 0;
  MESG_DISP protocol_;
  std::unique_ptr<Receiver> receiver_;
  std::unique_ptr<TQ_Mesg_List> send_list_;
};
