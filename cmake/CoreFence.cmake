# The core (frame/, exchange/, weblinks/) reaches the platform only through
# the services' interface folders (platform/<service>/include) and the
# settings provider only through provider/. Its search path for headers
# starts with a folder that holds, for each header the core may not use, one
# that stops the build: the headers of the libraries behind the platform
# (libcurl, SQLite, libpsl, OpenSSL), which lie on the compiler's own search
# path, and every header of platform/ and nvutils/ outside an interface
# folder.
set(VELMO_CORE_FENCE ${PROJECT_BINARY_DIR}/core-fence)
file(GLOB velmo_backend_headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/platform/*/*.h ${PROJECT_SOURCE_DIR}/nvutils/*.h)
foreach(header curl/curl.h sqlite3.h libpsl.h openssl/evp.h ${velmo_backend_headers})
  file(CONFIGURE OUTPUT ${VELMO_CORE_FENCE}/${header} CONTENT
    "#error \"<${header}> is not for the library's core: frame/, exchange/ and weblinks/ use \
the platform through platform/<service>/include and the settings through provider/\"\n")
endforeach()

# velmo_core_code(TARGET [VISIBLE]): velmo_library_code for a target of the
# core, behind the fence.
function(velmo_core_code target)
  velmo_library_code(${target} ${ARGN})
  target_include_directories(${target} BEFORE PRIVATE ${VELMO_CORE_FENCE})
endfunction()
