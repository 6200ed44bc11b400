/*
 * Maps a region of shared memory by name through SharedObject, with no suffix and no initializer.
 * The constructor tries Create first and falls back to Open when that fails. Each Create or Open
 * drops any earlier mapping before it stores the new name. UnLink and Resize do nothing and only
 * return 0 and null.
 */
#include "sysprim/CSharedMem.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "SharedObject.h"

namespace ORVIK2 {

CSharedMem::CSharedMem() { m_name[0] = '\0'; }

CSharedMem::CSharedMem(const char* name, unsigned size) : CSharedMem() {
  if (Create(name, size) == nullptr) Open(name);
}

CSharedMem::~CSharedMem() { Close(); }

void* CSharedMem::Create(const char* name, unsigned size) {
  Close();
  if (size == 0) {
    fprintf(stderr, "memshared: Assertion `size' failed.\n");
    abort();
  }
  if (!StoreName(name)) return nullptr;
  void* view = Attach(size, true);
  // The recorded size is the smaller of the asked size and the object's length. Asking for 4096
  // bytes of a 1024-byte object gives 1024.
  if (view != nullptr) m_size = m_object->length() < size ? static_cast<unsigned>(m_object->length()) : size;
  return view;
}

void* CSharedMem::Open(const char* name) {
  Close();
  if (!StoreName(name)) return nullptr;
  return Attach(0, false);
}

int CSharedMem::Close() {
  m_object.reset();
  return 0;
}

int CSharedMem::UnLink() { return 0; }

void* CSharedMem::Resize(unsigned) { return nullptr; }

unsigned CSharedMem::Size() const { return m_size; }

bool CSharedMem::operator!() const { return !m_object; }

void* CSharedMem::operator*() const { return m_object ? m_object->view() : nullptr; }

// A null name sets EINVAL and a name that does not fit m_name with its terminator sets
// ENAMETOOLONG, both before any object is touched.
bool CSharedMem::StoreName(const char* name) {
  if (name == nullptr) {
    errno = EINVAL;
    return false;
  }
  const size_t length = strlen(name);
  if (length >= sizeof m_name) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(m_name, name, length + 1);
  return true;
}

void* CSharedMem::Attach(unsigned size, bool create) {
  m_object = SharedObject::Make("", m_name, size, create ? unsigned{SharedObject::kCreate} : 0u, nullptr);
  return m_object ? m_object->view() : nullptr;
}

}  // namespace ORVIK2
