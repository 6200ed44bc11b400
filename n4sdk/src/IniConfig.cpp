/*
 * Serves N4Config over an IniDocument: reads and sets take the content lock, Load parses before it
 * takes the lock, and Save copies the text under the lock and writes it after, so file I/O never
 * holds the lock.
 */
#include "IniConfig.h"

#include <string>

#include "FileIo.h"
#include "IniText.h"
#include "Query.h"

namespace n4sdk {

int IniConfig::QueryInterface(const char* iid, IKnown** out) {
  return answerQuery(this, N4_IID_CONFIG, iid, out);
}

int IniConfig::Load(const char* path) {
  std::string text;
  // A null path or an unreadable file returns before anything changes, so the old content stays.
  if (!path || !readWholeFile(path, &text)) return -1;
  IniDocument loaded = IniDocument::parse(text);
  std::lock_guard<std::mutex> lock(mutex_);
  document_ = std::move(loaded);
  return 0;
}

int IniConfig::Save(const char* path) {
  if (!path || !*path) return -1;
  std::lock_guard<std::mutex> saving(saveMutex_);
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    text = document_.serialise();
  }
  return replaceFile(path, text) ? 0 : -1;
}

const char* IniConfig::GetString(const char* section, const char* key, const char* def) {
  if (!def) def = "";
  if (!section || !key) return def;
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string* value = document_.find(section, key);
  // Interning copies the value into the pool, so the pointer stays valid after a later SetString
  // or Load replaces the document's string.
  return value ? pool_.intern(*value) : def;
}

int IniConfig::GetInt(const char* section, const char* key, int def) {
  if (!section || !key) return def;
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string* value = document_.find(section, key);
  int parsed = 0;
  // A value that is present but not a whole int also gives def, as a missing key does.
  return value && ini::parseInt(*value, &parsed) ? parsed : def;
}

int IniConfig::SetString(const char* section, const char* key, const char* value) {
  if (!section || !key || !value) return -1;
  if (!ini::isWritableSection(section) || !ini::isWritableKey(key) || !ini::isWritableValue(value)) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  document_.set(section, key, value);
  return 0;
}

int IniConfig::SetInt(const char* section, const char* key, int value) {
  return SetString(section, key, std::to_string(value).c_str());
}

}  // namespace n4sdk
