/*
 * Builds the one race implementation with nothrow new.
 */
#include "net/qvx.h"

#include "net/speed_impl.h"

#include <new>

speed* CreateSpeedTest() { return new (std::nothrow) speed_impl(); }
