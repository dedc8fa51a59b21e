// CodecAlphabet: the 64 characters of the message codec, character i standing
// for the 6-bit value i, and its reverse index.
#pragma once

#include <cstdint>

namespace velmo {

// Unmasks the alphabet in place and builds the reverse index. The library's
// attach calls it once; programs that use the codec outside the library call
// it at start. Later calls do nothing.
void PrepareCodecAlphabet();

// The 64 characters followed by a zero byte. Valid after PrepareCodecAlphabet.
const char* CodecAlphabet();

// For every byte value, its index in CodecAlphabet, or -1 when the byte is not
// one of the 64 characters (the zero byte included). Valid after
// PrepareCodecAlphabet.
const int8_t* CodecAlphabetIndex();

}  // namespace velmo
