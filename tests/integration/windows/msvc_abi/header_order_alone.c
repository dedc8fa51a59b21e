/* VelmoBrowser.h with no system header: its own codes, which a C client of
 * another compiler uses. */
/* The order of the includes is what is tested: clang-format keeps it. */
// clang-format off
#include "velmo/VelmoBrowser.h"
#include "header_order_uses.h"
// clang-format on
