// Export macro of the settings and links provider library (NvUtils).
#pragma once

#if defined(_WIN32)
#  if defined(NVUTILS_BUILDING_LIBRARY)
#    define NVUTILS_API __declspec(dllexport)
#  else
#    define NVUTILS_API __declspec(dllimport)
#  endif
#else
#  define NVUTILS_API __attribute__((visibility("default")))
#endif
