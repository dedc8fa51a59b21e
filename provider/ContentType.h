// ContentType: the provider's gallery content types. The library passes a
// value on, tests it against 0 and writes it as a number. The enumeration is
// part of the public interface (CVelmoWeb::GoToGallery), so it lives in the
// installed headers; the path is relative so that every target finds it.
#pragma once

#include "../include/velmo/ContentType.h"
