// The library's exported factories.
#include <new>

#include "IniConfig.h"

extern "C" N4SDK_API N4Config* NewConfig() { return new (std::nothrow) n4sdk::IniConfig(); }
