#include "app/CommonWindow.h"

#include "app/WindowsVersionCache.h"
#include "platform/WindowsVersion.h"

bool IsVistaOrLater() {
  static WindowsVersionCache cache(quillon::queryWindowsVersion);
  return cache.IsVistaOrLater();
}
