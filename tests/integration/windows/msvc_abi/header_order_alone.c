/* VelmoBrowser.h with no system header: its own codes, which a C client of
 * another compiler uses. */
#include "velmo/VelmoBrowser.h"
#include "header_order_uses.h"
