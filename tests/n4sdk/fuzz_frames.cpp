// Frame reader: bytes from a peer in pieces of any size; every frame it returns fits
// its type, and a malformed stream stays malformed.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FrameReader.h"
#include "Frames.h"
#include "Wire.h"

using namespace n4sdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;  // the first byte sets how the stream is cut
  std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  FrameReader reader;
  size_t framed = 0;
  bool malformed = false;
  for (size_t at = 0; at < stream.size(); at += piece) {
    reader.feed(stream.substr(at, piece));
    Frame frame;
    FrameReader::Result result;
    while ((result = reader.next(&frame)) == FrameReader::Result::kFrame) {
      if (malformed || !frames::isValidHeader(frame.type, frame.payload.size())) abort();
      framed += wire::kFrameHeaderSize + 1 + frame.payload.size();
      int32_t online;
      uint32_t sequence;
      frames::readHello(frame.payload);
      frames::readWelcome(frame.payload, &online);
      frames::readStatus(frame.payload, &online);
      frames::readSequence(frame.payload, &sequence);
    }
    if (result == FrameReader::Result::kMalformed) malformed = true;
  }
  if (framed > stream.size()) abort();
  return 0;
}
