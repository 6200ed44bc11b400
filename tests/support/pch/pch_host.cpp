// Nothing of its own: the target exists to build the precompiled gtest header.
