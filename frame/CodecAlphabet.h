// CodecAlphabet: the 64 characters of the message codec, character i standing
// for the 6-bit value i, and its reverse index.
#pragma once

#include <cstdint>

namespace velmo {

// Unmasks the alphabet in place and builds the reverse index, once per
// process; a call from any thread returns when that is done. The accessors
// below call it themselves, so that no program has to remember it; the
// library's attach calls it first, so that the alphabet is ready before any
// exported call.
void PrepareCodecAlphabet();

// The 64 characters followed by a zero byte.
const char* CodecAlphabet();

// For every byte value, its index in CodecAlphabet, or -1 when the byte is not
// one of the 64 characters (the zero byte included).
const int8_t* CodecAlphabetIndex();

}  // namespace velmo
