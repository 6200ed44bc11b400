/*
 * Wraps a standard mutex so Acquire and Release lock and unlock it.
 */
#include "sysprim/CThreadMutex.h"

namespace ORVIK2 {

CThreadMutex::CThreadMutex() = default;
CThreadMutex::~CThreadMutex() = default;

void CThreadMutex::Acquire() { m_mutex.lock(); }

void CThreadMutex::Release() { m_mutex.unlock(); }

}  // namespace ORVIK2
