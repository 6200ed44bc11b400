// The GBK texts that go with the download error codes.
#pragma once

namespace grabkit {

// The library's constant text for a GRABKIT_ERR_* code; "" for any other code.
const char* error_text(int code);

}  // namespace grabkit
