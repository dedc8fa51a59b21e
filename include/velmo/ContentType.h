/* ContentType: the gallery content types of the settings and links provider.
 * CVelmoWeb::GoToGallery passes a value on, tests it against 0 and writes it
 * into the gallery address as a number ("typeId"). */
#ifndef VELMO_CONTENTTYPE_H
#define VELMO_CONTENTTYPE_H

#include <cstdint>

enum ContentType : int32_t {
  CONTENT_ANY = 0,
  CONTENT_STATIONERY = 1,
  CONTENT_IMAGES = 2,
  CONTENT_ANIMATIONS = 3,
  CONTENT_SOUNDS = 4,
};

#endif /* VELMO_CONTENTTYPE_H */
