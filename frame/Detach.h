// What detach does with the transfers still registered when the library is
// unloaded.
#pragma once

#include "frame/ProcessState.h"

namespace velmo {

// Closes the record of every entry, through VelmoBrowserCloseSession with
// thread identifier 0, and leaves the entries in place: they go with the
// table. A transfer blocked on a closed record then returns promptly.
// Caller holds LibraryLock.
void CloseRegisteredSessions(SessionTable& table);

}  // namespace velmo
