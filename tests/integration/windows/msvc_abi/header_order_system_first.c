/* The system's headers before VelmoBrowser.h, whose codes then stand aside
 * for the system's own: compiled with -Wsystem-headers -Werror. */
#include <windows.h>
#include <urlmon.h>

#include "velmo/VelmoBrowser.h"
#include "header_order_uses.h"
