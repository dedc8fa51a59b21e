// Attach and detach on Linux: the constructor and destructor of one static
// object, which run when the shared library is loaded and unloaded.
#include "frame/Attach.h"

namespace velmo {
namespace {

class LibraryAttachment {
 public:
  LibraryAttachment() { AttachLibrary(); }
  ~LibraryAttachment() { DetachLibrary(); }
};

LibraryAttachment g_attachment;

}  // namespace
}  // namespace velmo
