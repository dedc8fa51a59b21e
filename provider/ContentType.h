// ContentType: the provider's gallery content types. The library passes a
// value on, tests it against 0 and writes it as a number.
#pragma once

#include <cstdint>

enum ContentType : int32_t {
  CONTENT_ANY = 0,
  CONTENT_STATIONERY = 1,
  CONTENT_IMAGES = 2,
  CONTENT_ANIMATIONS = 3,
  CONTENT_SOUNDS = 4,
};
