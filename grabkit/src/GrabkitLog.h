// Every line of the library's log begins with this prefix (time, process, thread,
// priority); ACE_DEBUG/ACE_ERROR record the source file and line with it.
#pragma once

#define GK_LOG_PREFIX "%D <%P,%t> [%M] "
