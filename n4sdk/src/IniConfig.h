// N4Config over an IniDocument: one lock for the content and the pool of texts
// handed out; file I/O runs outside it.
#pragma once

#include <mutex>

#include "IniDocument.h"
#include "RefCounted.h"
#include "StringPool.h"
#include "n4sdk/n4config.h"

namespace n4sdk {

class IniConfig final : public RefCounted<N4Config> {
 public:
  int QueryInterface(const char* iid, IKnown** out) override;
  int Load(const char* path) override;
  int Save(const char* path) override;
  const char* GetString(const char* section, const char* key, const char* def) override;
  int GetInt(const char* section, const char* key, int def) override;
  int SetString(const char* section, const char* key, const char* value) override;
  int SetInt(const char* section, const char* key, int value) override;

 private:
  std::mutex mutex_;  // guards document_ and pool_
  IniDocument document_;
  StringPool pool_;
  // Keeps concurrent saves in the order they took their snapshots.
  std::mutex saveMutex_;
};

}  // namespace n4sdk
