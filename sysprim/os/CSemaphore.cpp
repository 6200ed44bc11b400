/*
 * Keeps a counting semaphore inside a SharedObject, named by the caller's name with the "-sem"
 * suffix, or unnamed when the name is null or empty. Create hands Make an initializer that sets up
 * the sem_t as shared between processes with the given count. Open asks for the same name without
 * kCreate and without an initializer. Wait, TryWait, Post and Value each work on the mapped sem_t,
 * and each answers with its failure code when there is none. Reset builds the semaphore again
 * under the stored name.
 */
#include "sysprim/CSemaphore.h"

#include <errno.h>
#include <semaphore.h>
#include <string.h>

#include "Deadline.h"
#include "SharedObject.h"
#include "ThreadSanitizer.h"

namespace ORVIK2 {

namespace {

constexpr size_t kLongestName = 254;

sem_t* SemaphoreOf(const std::unique_ptr<SharedObject>& object) {
  return object ? static_cast<sem_t*>(object->view()) : nullptr;
}

// The answer for a failure: errno, which every failing path sets.
int ErrorCode() { return errno != 0 ? errno : EIO; }

}  // namespace

CSemaphore::CSemaphore(int initialCount, const char* name, SemStyle) : CSemaphore() { Create(initialCount, name); }

CSemaphore::CSemaphore(SemStyle) { m_name[0] = '\0'; }

CSemaphore::~CSemaphore() = default;

int CSemaphore::Create(int initialCount, const char* name) {
  m_semaphore.reset();
  m_name[0] = '\0';
  const bool named = name != nullptr && *name != '\0';
  // A name over 254 characters is refused before anything is kept, so m_name stays empty.
  if (named && strlen(name) > kLongestName) return ENAMETOOLONG;
  if (named) memcpy(m_name, name, strlen(name) + 1);
  // The name is stored before the count is checked, so Name still reports it after an EINVAL.
  if (initialCount < 0) return EINVAL;

  SharedObject::Found found = SharedObject::kFailed;
  m_semaphore = SharedObject::Make(
      "-sem", named ? m_name : nullptr, sizeof(sem_t), SharedObject::kCreate | SharedObject::kExactSize,
      [initialCount](void* view) { return sem_init(static_cast<sem_t*>(view), 1, static_cast<unsigned>(initialCount)) == 0; },
      &found);
  if (found == SharedObject::kFailed) return ErrorCode();
  return found == SharedObject::kExisting ? SYSPRIM_ALREADY_EXISTS : 0;
}

int CSemaphore::Open(const char* name) {
  m_semaphore.reset();
  m_name[0] = '\0';
  if (name == nullptr || *name == '\0') return EINVAL;
  if (strlen(name) > kLongestName) return ENAMETOOLONG;
  memcpy(m_name, name, strlen(name) + 1);
  // Open asks for neither kCreate nor an initializer.
  m_semaphore = SharedObject::Make("-sem", m_name, sizeof(sem_t), SharedObject::kExactSize, nullptr);
  return m_semaphore ? 0 : ErrorCode();
}

int CSemaphore::Wait(int milliseconds) const {
  sem_t* semaphore = SemaphoreOf(m_semaphore);
  if (semaphore == nullptr) return -1;
  int rc;
  if (milliseconds < 0) {
    while ((rc = sem_wait(semaphore)) != 0 && errno == EINTR) {
    }
  } else if (milliseconds == 0) {
    rc = sem_trywait(semaphore);
    // EAGAIN from a busy semaphore becomes ETIMEDOUT, so a zero wait returns SYSPRIM_WAIT_TIMEOUT,
    // the same answer a timed wait gives.
    if (rc != 0 && errno == EAGAIN) errno = ETIMEDOUT;
  } else {
    // On the monotonic clock, so that setting the wall clock changes no time-out.
    const timespec deadline = DeadlineAfter(milliseconds);
    while ((rc = sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR) {
    }
    if (rc == 0) AcquiredThrough(semaphore);
  }
  if (rc == 0) return 0;
  return errno == ETIMEDOUT ? SYSPRIM_WAIT_TIMEOUT : -1;
}

int CSemaphore::TryWait() const {
  sem_t* semaphore = SemaphoreOf(m_semaphore);
  // Unlike Wait(0), every failure here, a missing semaphore included, gives SYSPRIM_NOT_TAKEN.
  return semaphore != nullptr && sem_trywait(semaphore) == 0 ? 0 : SYSPRIM_NOT_TAKEN;
}

int CSemaphore::Post() const {
  sem_t* semaphore = SemaphoreOf(m_semaphore);
  return semaphore != nullptr && sem_post(semaphore) == 0 ? 0 : SYSPRIM_NOT_ADDED;
}

void CSemaphore::Reset(int count) {
  char name[sizeof m_name];
  // The copy is needed because Create empties m_name before it reads its argument: with m_name
  // passed as is, a semaphore named "jobs" would come back unnamed.
  memcpy(name, m_name, sizeof name);
  Create(count, name);
}

bool CSemaphore::IsValid() const { return m_semaphore != nullptr; }

bool CSemaphore::operator!() const { return m_semaphore == nullptr; }

const char* CSemaphore::Name() const { return m_name; }

int CSemaphore::Value() const {
  sem_t* semaphore = SemaphoreOf(m_semaphore);
  // Gives -1 when there is no semaphore or sem_getvalue fails.
  int value = -1;
  if (semaphore == nullptr || sem_getvalue(semaphore, &value) != 0) return -1;
  return value;
}

}  // namespace ORVIK2
