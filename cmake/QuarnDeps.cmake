# Every outside library comes from Debian's packages (scripts/setup installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(OpenSSL REQUIRED)

if(QUARN_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QUARN_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# V8 10.2 from Debian's libnode108/libnode-dev, unpacked by scripts/setup into a prefix of our own: another
# nodejs may own /usr/include/node with a different V8, which must never be used.
set(QUARN_LIBNODE_PREFIX "/opt/quarn-deps/libnode" CACHE PATH "Where scripts/setup unpacked libnode")
find_path(QUARN_V8_INCLUDE_DIR v8.h PATHS ${QUARN_LIBNODE_PREFIX}/usr/include/node NO_DEFAULT_PATH REQUIRED)
find_library(QUARN_V8_LIBRARY NAMES libnode.so.108 node PATHS ${QUARN_LIBNODE_PREFIX}/usr/lib/x86_64-linux-gnu
             NO_DEFAULT_PATH REQUIRED)
add_library(quarn_v8 INTERFACE)
target_include_directories(quarn_v8 SYSTEM INTERFACE ${QUARN_V8_INCLUDE_DIR})
target_link_libraries(quarn_v8 INTERFACE ${QUARN_V8_LIBRARY})


get_filename_component(QUARN_V8_LIBRARY_DIR ${QUARN_V8_LIBRARY} DIRECTORY)
set(CMAKE_BUILD_RPATH ${CMAKE_BUILD_RPATH} ${QUARN_V8_LIBRARY_DIR})
set(CMAKE_INSTALL_RPATH ${CMAKE_INSTALL_RPATH} ${QUARN_V8_LIBRARY_DIR})
add_library(quarn::v8 ALIAS quarn_v8)

# Libraries found through pkg-config become PkgConfig::<NAME> targets.
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(PANGOFT2 REQUIRED IMPORTED_TARGET pangoft2)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# Test servers only (HTTP and HTTPS on loopback).
if(QUARN_BUILD_TESTS OR QUARN_BUILD_BENCH)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(LIBUV REQUIRED IMPORTED_TARGET libuv)
