#include "sysprim/CNamedEvent.h"

#include <errno.h>
#include <limits.h>
#include <linux/futex.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Deadline.h"
#include "SharedObject.h"

// The whole event is one 32-bit word in shared memory: bit 0 is the state, the
// bits above count the Sets that signalled it. A waiter sleeps on the word's
// futex (the shared kind, which works across processes and mappings) until it
// changes; a changed count tells it that a Set came, even when a Reset followed
// before it woke.

namespace ORVIK2 {

namespace {

constexpr uint32_t kSignalled = 1;
constexpr uint32_t kOneSet = 2;

uint32_t* WordOf(const std::unique_ptr<SharedObject>& object) {
  return object ? static_cast<uint32_t*>(object->view()) : nullptr;
}

uint32_t Load(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

enum class Slept { kWoken, kTimedOut, kFailed };

// Sleeps while *word is `seen`, until `deadline` (null: without limit) on the
// monotonic clock. Woken also covers a word that had changed and a signal.
Slept SleepWhile(uint32_t* word, uint32_t seen, const timespec* deadline) {
  if (syscall(SYS_futex, word, FUTEX_WAIT_BITSET, seen, deadline, nullptr, FUTEX_BITSET_MATCH_ANY) == 0) {
    return Slept::kWoken;
  }
  if (errno == ETIMEDOUT) return Slept::kTimedOut;
  return errno == EAGAIN || errno == EINTR ? Slept::kWoken : Slept::kFailed;
}

void WakeAll(uint32_t* word) { syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

}  // namespace

CNamedEvent::CNamedEvent() = default;

CNamedEvent::~CNamedEvent() { Close(); }

int CNamedEvent::Init(const char* name, bool initialState) {
  m_event.reset();
  SharedObject::Found found = SharedObject::kFailed;
  m_event = SharedObject::Make(
      "-event", name != nullptr && *name != '\0' ? name : nullptr, sizeof(uint32_t),
      SharedObject::kCreate | SharedObject::kExactSize,
      [initialState](void* view) {
        *static_cast<uint32_t*>(view) = initialState ? kSignalled : 0;
        return true;
      },
      &found);
  if (found == SharedObject::kFailed) return -1;
  return found == SharedObject::kExisting ? 1 : 0;
}

int CNamedEvent::Wait(int milliseconds) {
  uint32_t* word = WordOf(m_event);
  if (word == nullptr) return -2;
  const uint32_t seen = Load(word);
  if ((seen & kSignalled) != 0) return 0;
  if (milliseconds == 0) return 1;
  const timespec deadline = DeadlineAfter(milliseconds > 0 ? milliseconds : 0);
  for (;;) {
    const Slept slept = SleepWhile(word, seen, milliseconds < 0 ? nullptr : &deadline);
    const uint32_t now = Load(word);
    if ((now & kSignalled) != 0 || (now & ~kSignalled) != (seen & ~kSignalled)) return 0;
    if (slept == Slept::kTimedOut) return 1;
    if (slept == Slept::kFailed) return -2;
  }
}

int CNamedEvent::Set() {
  uint32_t* word = WordOf(m_event);
  if (word == nullptr) return -2;
  uint32_t seen = Load(word);
  do {
    if ((seen & kSignalled) != 0) return 0;
  } while (!__atomic_compare_exchange_n(word, &seen, ((seen & ~kSignalled) + kOneSet) | kSignalled, true,
                                        __ATOMIC_RELEASE, __ATOMIC_ACQUIRE));
  WakeAll(word);
  return 0;
}

int CNamedEvent::Reset() {
  uint32_t* word = WordOf(m_event);
  if (word == nullptr) return -2;
  __atomic_fetch_and(word, ~kSignalled, __ATOMIC_RELEASE);
  return 0;
}

int CNamedEvent::Close() {
  if (!m_event) return -1;
  m_event.reset();
  return 0;
}

}  // namespace ORVIK2
