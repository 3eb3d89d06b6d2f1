# The libraries of the Windows programs, under the target names the Linux build gets from its
# packages, so the rest of the build is the same for both.
#  - header-only: nlohmann-json, Asio and xxHash from the Debian packages installed for Linux,
#    reached through a folder of links to their own include folders (never all of /usr/include);
#  - zlib: Debian's libz-mingw-w64-dev;
#  - libcurl (Schannel), libzip and libidn2: built once from Debian's source packages
#    (scripts/windows-deps.sh) into the build folder;
#  - SHA-256: Windows' own CNG (bcrypt).

set(TANDREL_DEPS ${CMAKE_BINARY_DIR}/deps CACHE PATH "Where the Windows libraries are built (shared between build folders)")
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/windows-deps.sh ${TANDREL_DEPS}
                RESULT_VARIABLE deps_result)
if(NOT deps_result EQUAL 0)
  message(FATAL_ERROR "The Windows libraries could not be built (see ${TANDREL_DEPS}/src/*.log)")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${TANDREL_DEPS})
list(APPEND CMAKE_PREFIX_PATH ${TANDREL_DEPS})

set(header_view ${CMAKE_BINARY_DIR}/linux-headers)
file(MAKE_DIRECTORY ${header_view})
foreach(entry nlohmann asio asio.hpp xxhash.h)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "/usr/include/${entry} is missing: install the Linux build's packages first")
  endif()
  file(CREATE_LINK /usr/include/${entry} ${header_view}/${entry} SYMBOLIC)
endforeach()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${header_view})

add_library(tandrel_asio INTERFACE)
target_include_directories(tandrel_asio INTERFACE ${header_view})
target_link_libraries(tandrel_asio INTERFACE ws2_32 mswsock)

add_library(PkgConfig::XXHASH INTERFACE IMPORTED)
target_include_directories(PkgConfig::XXHASH INTERFACE ${header_view})
target_compile_definitions(PkgConfig::XXHASH INTERFACE XXH_INLINE_ALL)

# zlib linked in: Windows has no zlib1.dll (wine has one, which hides its absence in the tests).
find_library(TANDREL_ZLIB_STATIC NAMES libz.a REQUIRED)
set(ZLIB_LIBRARY ${TANDREL_ZLIB_STATIC} CACHE FILEPATH "zlib, linked statically" FORCE)
set(ZLIB_LIBRARY_RELEASE ${TANDREL_ZLIB_STATIC} CACHE FILEPATH "zlib, linked statically" FORCE)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED CONFIG)
find_package(libzip REQUIRED CONFIG)
add_library(PkgConfig::LIBZIP INTERFACE IMPORTED)
target_link_libraries(PkgConfig::LIBZIP INTERFACE libzip::zip)

add_library(PkgConfig::SODIUM INTERFACE IMPORTED)
target_include_directories(PkgConfig::SODIUM INTERFACE ${TANDREL_DEPS}/include)
target_link_libraries(PkgConfig::SODIUM INTERFACE ${TANDREL_DEPS}/lib/libsodium.a advapi32)
target_compile_definitions(PkgConfig::SODIUM INTERFACE SODIUM_STATIC)

add_library(PkgConfig::IDN2 INTERFACE IMPORTED)
target_include_directories(PkgConfig::IDN2 INTERFACE ${TANDREL_DEPS}/include)
target_link_libraries(PkgConfig::IDN2 INTERFACE ${TANDREL_DEPS}/lib/libidn2.a)
target_compile_definitions(PkgConfig::IDN2 INTERFACE IDN2_STATIC)

set(TANDREL_SHA256_LIBS bcrypt)
# Windows 10 and later; paths and texts are UTF-16 at every call.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)
# One file per program: the C++ runtime and winpthreads linked in, nothing to ship beside it.
add_link_options(-static)
