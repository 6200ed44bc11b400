// The whole middleware client: configuration, connections, messages and bodies.
#pragma once

#include "n4sdk/iknown.h"
#include "n4sdk/n4callback.h"
#include "n4sdk/n4config.h"
#include "n4sdk/n4connection.h"
#include "n4sdk/n4message.h"
#include "n4sdk/n4packer.h"
