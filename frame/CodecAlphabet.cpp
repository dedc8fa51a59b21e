// Holds the codec alphabet masked in the image and unmasks it once, on the
// first use or at attach, whichever comes first.
#include "frame/CodecAlphabet.h"

#include <cstddef>
#include <mutex>

namespace velmo {
namespace {

constexpr unsigned char kAlphabetMask = 0xA5;

// Each character may stand unescaped in the query of an HTTP request target
// (RFC 3986 unreserved characters), since the message text goes into the
// address as it is.
struct MaskedAlphabet {
  char bytes[65];
};

constexpr MaskedAlphabet Mask(const char (&plain)[65]) {
  MaskedAlphabet masked{};
  for (std::size_t i = 0; i < 64; ++i) {
    masked.bytes[i] = static_cast<char>(static_cast<unsigned char>(plain[i]) ^ kAlphabetMask);
  }
  masked.bytes[64] = '\0';
  return masked;
}

// Only the masked bytes reach the image: the plain text is evaluated at
// compile time.
MaskedAlphabet g_alphabet = Mask("De2TAiKxJ9VtL-FpwG3WOdqzbC0sa41NruSUhlRZBc8o5YXMvkQgyPjI7EnHfm6_");
int8_t g_alphabetIndex[256];
std::once_flag g_prepared;

}  // namespace

void PrepareCodecAlphabet() {
  std::call_once(g_prepared, [] {
    for (int8_t& index : g_alphabetIndex) index = -1;
    for (std::size_t i = 0; i < 64; ++i) {
      g_alphabet.bytes[i] = static_cast<char>(static_cast<unsigned char>(g_alphabet.bytes[i]) ^ kAlphabetMask);
      g_alphabetIndex[static_cast<unsigned char>(g_alphabet.bytes[i])] = static_cast<int8_t>(i);
    }
  });
}

const char* CodecAlphabet() {
  PrepareCodecAlphabet();
  return g_alphabet.bytes;
}

const int8_t* CodecAlphabetIndex() {
  PrepareCodecAlphabet();
  return g_alphabetIndex;
}

}  // namespace velmo
