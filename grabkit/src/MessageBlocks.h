// Small helpers around ACE_Message_Block: allocation that reports failure as a
// null pointer, and ownership through unique_ptr.
#pragma once

#include <ace/Message_Block.h>

#include <cstddef>
#include <memory>
#include <new>

namespace grabkit {

// A block with `size` bytes of its own data, or null when memory runs out.
inline ACE_Message_Block* make_block(std::size_t size) {
  ACE_Message_Block* block = new (std::nothrow) ACE_Message_Block(size);
  if (block != nullptr && (block->data_block() == nullptr || block->size() < size)) {
    block->release();
    block = nullptr;
  }
  return block;
}

struct BlockReleaser {
  void operator()(ACE_Message_Block* block) const {
    if (block != nullptr) block->release();
  }
};
using BlockPtr = std::unique_ptr<ACE_Message_Block, BlockReleaser>;

}  // namespace grabkit
