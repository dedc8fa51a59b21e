// Setting and removing environment variables in tests, on POSIX and on
// Windows, whose C runtime has no setenv or unsetenv.
#pragma once

#include <cstdlib>

namespace testsupport {

// `value` must not be empty: on Windows an empty value removes the variable.
inline void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

inline void UnsetEnvironment(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

}  // namespace testsupport
