# What the Windows tool links beyond the plug-in code and the estimator, all
# static: libpng with zlib, and the header-only nlohmann/json. Debian ships zlib for mingw-w64
# (libz-mingw-w64-dev) but no libpng, so libpng is compiled here from
# Debian's source package, which scripts/install-deps.sh unpacks into
# build/win64-deps/libpng.

set(ZELVANE_LIBPNG_SOURCE_DIR ${PROJECT_SOURCE_DIR}/build/win64-deps/libpng
    CACHE PATH "libpng source tree for the Windows tool")
if(NOT EXISTS ${ZELVANE_LIBPNG_SOURCE_DIR}/png.h)
  message(FATAL_ERROR "libpng source not found in ${ZELVANE_LIBPNG_SOURCE_DIR}; run scripts/install-deps.sh")
endif()
# The static zlib: the tool must not need zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
enable_language(C)
set(libpng_dir ${ZELVANE_LIBPNG_SOURCE_DIR})
add_library(zelvane_libpng STATIC
  ${libpng_dir}/png.c ${libpng_dir}/pngerror.c ${libpng_dir}/pngget.c ${libpng_dir}/pngmem.c
  ${libpng_dir}/pngpread.c ${libpng_dir}/pngread.c ${libpng_dir}/pngrio.c ${libpng_dir}/pngrtran.c
  ${libpng_dir}/pngrutil.c ${libpng_dir}/pngset.c ${libpng_dir}/pngtrans.c ${libpng_dir}/pngwio.c
  ${libpng_dir}/pngwrite.c ${libpng_dir}/pngwtran.c ${libpng_dir}/pngwutil.c)
# libpng's default configuration, as its own build writes it.
configure_file(${libpng_dir}/scripts/pnglibconf.h.prebuilt ${CMAKE_CURRENT_BINARY_DIR}/libpng/pnglibconf.h COPYONLY)
target_include_directories(zelvane_libpng SYSTEM PUBLIC ${libpng_dir} ${CMAKE_CURRENT_BINARY_DIR}/libpng)
# Third-party code: its own warnings are not this project's.
target_compile_options(zelvane_libpng PRIVATE -w)
target_link_libraries(zelvane_libpng PUBLIC ZLIB::ZLIB)
add_library(PNG::PNG ALIAS zelvane_libpng)

# nlohmann/json is headers only and the same on every system: Debian's
# package's headers, copied beside the build so that the cross compiler
# sees them without the rest of the host's include folder.
set(ZELVANE_JSON_INCLUDE_DIR /usr/include CACHE PATH "the folder holding nlohmann/json.hpp")
if(NOT EXISTS ${ZELVANE_JSON_INCLUDE_DIR}/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp not found in ${ZELVANE_JSON_INCLUDE_DIR}; run scripts/install-deps.sh")
endif()
file(COPY ${ZELVANE_JSON_INCLUDE_DIR}/nlohmann DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/json-include)
add_library(zelvane_nlohmann_json INTERFACE)
target_include_directories(zelvane_nlohmann_json SYSTEM INTERFACE ${CMAKE_CURRENT_BINARY_DIR}/json-include)
add_library(nlohmann_json::nlohmann_json ALIAS zelvane_nlohmann_json)
