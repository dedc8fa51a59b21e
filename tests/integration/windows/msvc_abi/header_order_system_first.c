/* The system's headers before VelmoBrowser.h, whose codes then stand aside
 * for the system's own: compiled with -Wsystem-headers -Werror. */
/* The order of the includes is what is tested: clang-format keeps it. */
// clang-format off
#include <windows.h>
#include <urlmon.h>

#include "velmo/VelmoBrowser.h"
#include "header_order_uses.h"
// clang-format on
