#include "sysprim/CEvent.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <new>

#include "Deadline.h"

// Plain pthread calls on purpose: pthread_cond_wait and pthread_cond_timedwait are
// cancellation points, and a cancelled thread unwinds through these frames, so
// none of them may be noexcept (that would abort the process). The scope guards
// below put the event back in order while such a thread unwinds.

namespace ORVIK2 {

struct CEvent::State {
  // One blocked Wait, queued in arrival order; it lives on the waiter's stack.
  struct Waiter {
    Waiter* next = nullptr;
    bool released = false;
  };

  pthread_mutex_t mutex;
  pthread_cond_t cond;
  bool signalled = false;
  Waiter* head = nullptr;
  Waiter* tail = nullptr;

  // Under the mutex: releases the longest waiter, or leaves the signal pending.
  void SignalLocked() {
    if (head == nullptr) {
      signalled = true;
      return;
    }
    Waiter* first = head;
    head = first->next;
    if (head == nullptr) tail = nullptr;
    first->released = true;
    // Every waiter checks its own entry; only the released one returns.
    pthread_cond_broadcast(&cond);
  }

  void Enqueue(Waiter* waiter) {
    if (tail != nullptr) {
      tail->next = waiter;
    } else {
      head = waiter;
    }
    tail = waiter;
  }

  void Remove(Waiter* waiter) {
    Waiter* previous = nullptr;
    for (Waiter* at = head; at != nullptr; previous = at, at = at->next) {
      if (at != waiter) continue;
      (previous != nullptr ? previous->next : head) = at->next;
      if (tail == at) tail = previous;
      return;
    }
  }

  // A place in the queue for one Wait. Leaving it without Finish means the thread
  // is unwinding (cancelled): a signal it was granted goes to the next waiter.
  class Queued {
   public:
    explicit Queued(State& state) : m_state(state) { m_state.Enqueue(&m_waiter); }
    ~Queued() {
      if (!m_waiter.released) {
        m_state.Remove(&m_waiter);
      } else if (!m_finished) {
        m_state.SignalLocked();
      }
    }
    Queued(const Queued&) = delete;
    Queued& operator=(const Queued&) = delete;

    bool Released() const { return m_waiter.released; }
    EVENTS Finish(EVENTS unreleased) {
      m_finished = true;
      return m_waiter.released ? EVENT_SIGNALED : unreleased;
    }

   private:
    State& m_state;
    Waiter m_waiter;
    bool m_finished = false;
  };
};

namespace {

class Locked {
 public:
  explicit Locked(pthread_mutex_t& mutex) : m_mutex(mutex) { pthread_mutex_lock(&m_mutex); }
  ~Locked() { pthread_mutex_unlock(&m_mutex); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pthread_mutex_t& m_mutex;
};

}  // namespace

CEvent::CEvent(bool initialState) {
  std::unique_ptr<State> state(new (std::nothrow) State);
  if (!state) return;
  pthread_condattr_t attributes;
  if (pthread_condattr_init(&attributes) != 0) return;
  const bool made = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
                    pthread_cond_init(&state->cond, &attributes) == 0;
  pthread_condattr_destroy(&attributes);
  if (!made) return;
  if (pthread_mutex_init(&state->mutex, nullptr) != 0) {
    pthread_cond_destroy(&state->cond);
    return;
  }
  state->signalled = initialState;
  m_event = std::move(state);
}

CEvent::~CEvent() {
  if (!m_event) return;
  pthread_cond_destroy(&m_event->cond);
  pthread_mutex_destroy(&m_event->mutex);
}

EVENTS CEvent::Wait(int milliseconds) {
  if (!m_event) return EVENT_FAILED;
  State& state = *m_event;
  const timespec deadline = DeadlineAfter(milliseconds > 0 ? milliseconds : 0);
  Locked lock(state.mutex);
  if (state.signalled) {
    state.signalled = false;
    return EVENT_SIGNALED;
  }
  if (milliseconds == 0) return EVENT_TIMEOUT;

  State::Queued place(state);
  while (!place.Released()) {
    const int rc = milliseconds < 0 ? pthread_cond_wait(&state.cond, &state.mutex)
                                    : pthread_cond_timedwait(&state.cond, &state.mutex, &deadline);
    if (rc == ETIMEDOUT) return place.Finish(EVENT_TIMEOUT);
    if (rc != 0) return place.Finish(EVENT_FAILED);
  }
  return place.Finish(EVENT_SIGNALED);
}

int CEvent::Set() {
  if (!m_event) return -2;
  Locked lock(m_event->mutex);
  m_event->SignalLocked();
  return 0;
}

int CEvent::Reset() {
  if (!m_event) return -2;
  Locked lock(m_event->mutex);
  m_event->signalled = false;
  return 0;
}

}  // namespace ORVIK2
