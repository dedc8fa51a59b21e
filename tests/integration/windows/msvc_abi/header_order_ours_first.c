/* VelmoBrowser.h before the system's headers, which define E_FAIL,
 * E_OUTOFMEMORY and the INET_E_* codes as macros of their own: compiled with
 * -Wsystem-headers -Werror, a redefinition fails it. */
/* The order of the includes is what is tested: clang-format keeps it. */
// clang-format off
#include "velmo/VelmoBrowser.h"

#include <winerror.h>
#include <windows.h>
#include <urlmon.h>

#include "header_order_uses.h"
// clang-format on
