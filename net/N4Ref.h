// Moved to the middleware's headers; kept for sources that still include it here.
#pragma once

#include "n4sdk/n4ref.h"
