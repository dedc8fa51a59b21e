// CVelmoWeb's special members: the class holds no state, so there is nothing
// to set up, copy or release beyond the virtual table reference.
#include "velmo/VelmoWeb.h"

CVelmoWeb::CVelmoWeb() = default;

CVelmoWeb::CVelmoWeb(const CVelmoWeb& /*other*/) {}

CVelmoWeb& CVelmoWeb::operator=(const CVelmoWeb& /*other*/) { return *this; }

CVelmoWeb::~CVelmoWeb() = default;
