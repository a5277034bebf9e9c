// The product ini's existence check (border/private_profile.h) for the
// groups that hold the ini in memory: the path the stand-in names is a
// regular file.
#include <sys/stat.h>

#include "border/private_profile.h"

namespace zelsdk_profile {

bool is_profile_present(const char* path) {
  struct stat status;
  return path != nullptr && ::stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace zelsdk_profile
