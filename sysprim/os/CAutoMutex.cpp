/*
 * Holds a CThreadMutex for the object's lifetime: acquired on construction, released on
 * destruction.
 */
#include "sysprim/CAutoMutex.h"

namespace ORVIK2 {

CAutoMutex::CAutoMutex(CThreadMutex* mutex) : m_mutex(mutex) { m_mutex->Acquire(); }

CAutoMutex::~CAutoMutex() { m_mutex->Release(); }

}  // namespace ORVIK2
