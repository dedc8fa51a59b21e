# The fuzz configuration (-DVELMO_BUILD_FUZZ=ON, clang): every target of the
# tree is compiled with the fuzzer's coverage and the sanitizers, undefined
# behaviour aborting so that the fuzzer reports it, so that the fuzz targets
# link the product's own object libraries and do not run blind in them.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VELMO_BUILD_FUZZ needs clang (CC=clang CXX=clang++)")
endif()
if(VELMO_SANITIZE)
  message(FATAL_ERROR "VELMO_BUILD_FUZZ brings its own sanitizers; leave VELMO_SANITIZE empty")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
