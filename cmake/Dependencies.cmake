# Every library comes from Debian's packages; SDL3 and the ImGui sources come from the cache that
# scripts/setup-deps.sh fills.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(CURL REQUIRED)
find_package(GTest REQUIRED)

# The libraries a headless run loads but rarely uses (regular expressions with ICU, git with its
# TLS, SSH and Kerberos chain, OpenSSL, yaml-cpp) are linked from their static archives: loading
# and binding their shared objects took most of a short run's start-up. Only GSSAPI, which Debian
# ships shared only, is opened on first use (src/nodes/system/gssapi).
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL 3 REQUIRED)
set(Boost_USE_STATIC_LIBS ON)
find_package(Boost REQUIRED COMPONENTS regex)

# vesk_static_archive(<target> <archive names>...): an interface target over the archives, in order.
# Their symbols are not exported from the executable (VESK_THIRD_PARTY_ARCHIVES).
set(VESK_THIRD_PARTY_ARCHIVES libcrypto.a libboost_regex.a)
function(vesk_static_archive target)
  add_library(${target} INTERFACE)
  foreach(name IN LISTS ARGN)
    find_library(VESK_ARCHIVE_${name} NAMES lib${name}.a REQUIRED)
    target_link_libraries(${target} INTERFACE ${VESK_ARCHIVE_${name}})
    list(APPEND VESK_THIRD_PARTY_ARCHIVES lib${name}.a)
  endforeach()
  set(VESK_THIRD_PARTY_ARCHIVES ${VESK_THIRD_PARTY_ARCHIVES} PARENT_SCOPE)
endfunction()

vesk_static_archive(vesk_yaml_cpp yaml-cpp)
target_include_directories(vesk_yaml_cpp SYSTEM INTERFACE $<TARGET_PROPERTY:yaml-cpp,INTERFACE_INCLUDE_DIRECTORIES>)

pkg_check_modules(LIBGIT2 REQUIRED libgit2)
vesk_static_archive(vesk_zlib z)
vesk_static_archive(vesk_libgit2 git2 mbedtls mbedx509 mbedcrypto http_parser ssh2 pcre2-8)
target_include_directories(vesk_libgit2 SYSTEM INTERFACE ${LIBGIT2_INCLUDE_DIRS})
target_link_libraries(vesk_libgit2 INTERFACE vesk_zlib OpenSSL::Crypto Threads::Threads rt)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# LuaJIT from its static archive as well: the shared library, and the GCC runtime it needs, were
# loaded and relocated at every start although only script nodes use them. Its C API is exported
# from the executable all the same: plugins get Lua states from the host and must drive them with
# the host's own VM (a second copy of the VM on one state is undefined), so they leave the lua_*
# symbols unresolved and bind to the program's.
pkg_check_modules(LUAJIT REQUIRED luajit)
vesk_static_archive(vesk_luajit luajit-5.1)
list(REMOVE_ITEM VESK_THIRD_PARTY_ARCHIVES libluajit-5.1.a)
target_include_directories(vesk_luajit SYSTEM INTERFACE ${LUAJIT_INCLUDE_DIRS})
target_link_libraries(vesk_luajit INTERFACE m ${CMAKE_DL_LIBS})
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

find_path(SIMPLEINI_INCLUDE_DIR SimpleIni.h REQUIRED)
add_library(vesk_simpleini INTERFACE)
target_include_directories(vesk_simpleini SYSTEM INTERFACE ${SIMPLEINI_INCLUDE_DIR})
# Debian's header keeps its template code behind SI_IMPLEMENTATION (for its shared library) and
# defaults to the generic UTF converter, whose ConvertUTF.h it does not ship. Used header-only here:
# the narrow CSimpleIniA needs no conversion (UTF-8 is stored as is) and keeps ASCII case-folding.
target_compile_definitions(vesk_simpleini INTERFACE SI_IMPLEMENTATION SI_NO_CONVERSION)

if(NOT EXISTS "${VESK_DEPS_DIR}/sdl3/.complete" OR NOT EXISTS "${VESK_DEPS_DIR}/sdl3/lib/libSDL3.a"
   OR NOT EXISTS "${VESK_DEPS_DIR}/imgui/.complete" OR NOT EXISTS "${VESK_DEPS_DIR}/httplib/.complete")
  message(FATAL_ERROR "SDL3 (with its static library), the ImGui sources or cpp-httplib are missing from "
                      "${VESK_DEPS_DIR}: run scripts/setup-deps.sh")
endif()

# cpp-httplib in its header-only form, compiled into the program without TLS or compression: the
# packaged shared library would load OpenSSL, brotli, zlib and a second C++ runtime at every start.
# poll() instead of select(), so a socket numbered past FD_SETSIZE is served too; a listen backlog of
# 128 instead of 5, so a burst of connections is not held up by SYN retries of a second each.
add_library(vesk_httplib INTERFACE)
target_include_directories(vesk_httplib SYSTEM INTERFACE "${VESK_DEPS_DIR}/httplib")
target_compile_definitions(vesk_httplib INTERFACE CPPHTTPLIB_USE_POLL CPPHTTPLIB_LISTEN_BACKLOG=128)
target_link_libraries(vesk_httplib INTERFACE Threads::Threads)
# SDL3 from its static archive: as a shared library it was loaded, relocated and bound at every
# start, a headless run's included, although only the window uses it. Linked in, none of it is
# touched before a window is wanted. Its symbols are not exported from the executable.
find_package(SDL3 REQUIRED CONFIG COMPONENTS SDL3-static PATHS "${VESK_DEPS_DIR}/sdl3" NO_DEFAULT_PATH)
list(APPEND VESK_THIRD_PARTY_ARCHIVES libSDL3.a)

set(IMGUI_DIR "${VESK_DEPS_DIR}/imgui")
add_library(vesk_imgui STATIC
  ${IMGUI_DIR}/imgui.cpp
  ${IMGUI_DIR}/imgui_draw.cpp
  ${IMGUI_DIR}/imgui_tables.cpp
  ${IMGUI_DIR}/imgui_widgets.cpp
  ${IMGUI_DIR}/imgui_demo.cpp
  ${IMGUI_DIR}/backends/imgui_impl_sdl3.cpp
  ${IMGUI_DIR}/backends/imgui_impl_sdlrenderer3.cpp)
target_include_directories(vesk_imgui SYSTEM PUBLIC ${IMGUI_DIR} ${IMGUI_DIR}/backends)
set_target_properties(vesk_imgui PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(vesk_imgui PUBLIC SDL3::SDL3-static)
