/*
 * Captures everything ACE logs in one process-wide buffer that an ostream writes into. install()
 * points ACE's log stream at that ostream, and route() then sends output only there. Tests take a
 * mark, read the text logged since it, or block until a text appears after it. One mutex guards
 * the text, and every write wakes the waiters.
 */
#include "AceLog.h"

#include <ace/Log_Msg.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <streambuf>

namespace gktest {
namespace {

class CaptureBuffer : public std::streambuf {
 public:
  std::size_t size() const {
    std::lock_guard<std::mutex> guard(lock_);
    return text_.size();
  }
  std::string since(std::size_t mark) const {
    std::lock_guard<std::mutex> guard(lock_);
    // A mark at or past the end gives an empty string.
    return mark < text_.size() ? text_.substr(mark) : std::string();
  }
  // The predicate is checked again on each write and gives false if the time runs out first. Each
  // search restarts one character after the last hit, so matches may overlap: in "aaa", "aa" is
  // found at 0 and at 1, which satisfies count 2.
  bool wait_for(const std::string& text, std::size_t mark, int timeout_ms, int count) const {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] {
      int found = 0;
      for (std::size_t at = text_.find(text, mark); at != std::string::npos; at = text_.find(text, at + 1)) {
        if (++found == count) return true;
      }
      return false;
    });
  }

 protected:
  // Single characters go through xsputn, so they take the same lock and notify path. not_eof keeps
  // an EOF argument from being reported as a failure.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      const char ch = traits_type::to_char_type(c);
      xsputn(&ch, 1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    std::lock_guard<std::mutex> guard(lock_);
    text_.append(data, static_cast<std::size_t>(count));
    changed_.notify_all();
    return count;
  }

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::string text_;
};

CaptureBuffer& buffer() {
  // Allocated and never deleted, so it is not destroyed at exit while another thread may still
  // write to it.
  static auto* const kept = new CaptureBuffer;
  return *kept;
}

std::ostream& stream() {
  static auto* const kept = new std::ostream(&buffer());
  return *kept;
}

}  // namespace

// The false argument tells ACE not to delete the stream.
void AceLog::install() { ACE_LOG_MSG->msg_ostream(&stream(), false); }

void AceLog::route() {
  ACE_LOG_MSG->set_flags(ACE_Log_Msg::OSTREAM);
  ACE_LOG_MSG->clr_flags(ACE_Log_Msg::STDERR);
}

std::size_t AceLog::mark() { return buffer().size(); }

std::string AceLog::since(std::size_t mark) { return buffer().since(mark); }

bool AceLog::wait_for(const std::string& text, std::size_t mark, int timeout_ms, int count) {
  return buffer().wait_for(text, mark, timeout_ms, count);
}

}  // namespace gktest
