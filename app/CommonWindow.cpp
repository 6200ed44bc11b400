/*
 * Holds one process-wide WindowsVersionCache, built on first use; tests assign a fresh cache over
 * another query, which replaces the cached answer.
 */
#include "app/CommonWindow.h"

#include "app/WindowsVersionCache.h"
#include "platform/WindowsVersion.h"

#include <utility>

namespace {
WindowsVersionCache& VersionCache() {
  static WindowsVersionCache cache(quillon::queryWindowsVersion);
  return cache;
}
}  // namespace

bool IsVistaOrLater() { return VersionCache().IsVistaOrLater(); }

void SetWindowsVersionQuery(std::function<bool(int* major, int* minor)> query) {
  VersionCache() = WindowsVersionCache(query ? std::move(query) : quillon::queryWindowsVersion);
}
