// Which blocks made with operator new are still allocated: the test binary replaces the global
// operator new and delete to keep a set of live blocks, so a test can check that something the
// program made was given back (without a leak checker). Under AddressSanitizer the replacement
// is left out and liveBlock is always false; the sanitizer's own leak check covers that build.
#pragma once

bool liveBlock(const void* block);  // true while the block is allocated
bool liveBlocksTracked();           // false where the replacement is left out
