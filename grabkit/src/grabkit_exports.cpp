// The library's exported entry points.
#include "HttpGrabkitImpl.h"
#include "HttpSpeedTest.h"
#include "LibraryLifecycle.h"
#include "http_download_impl.h"

extern "C" GRABKIT_API int startup() { return grabkit::library_startup(); }

extern "C" GRABKIT_API int cleanup() { return grabkit::library_cleanup(); }

// Each call returns a new object through its file_download interface.
extern "C" GRABKIT_API file_download* new_file_download() { return new HttpGrabkitImpl; }

// Creation is left to HttpSpeedTest::create, and its pointer is returned unchanged.
extern "C" GRABKIT_API speed_test* new_speed_test() { return HttpSpeedTest::create(); }
