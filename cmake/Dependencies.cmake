# Every library comes from Debian's packages; SDL3 and the ImGui sources come from the cache that
# scripts/setup-deps.sh fills.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(Boost REQUIRED COMPONENTS regex)
find_package(GTest REQUIRED)

pkg_check_modules(LIBGIT2 REQUIRED IMPORTED_TARGET libgit2)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

find_path(SIMPLEINI_INCLUDE_DIR SimpleIni.h REQUIRED)
add_library(vesk_simpleini INTERFACE)
target_include_directories(vesk_simpleini SYSTEM INTERFACE ${SIMPLEINI_INCLUDE_DIR})
# Debian's header keeps its template code behind SI_IMPLEMENTATION (for its shared library) and
# defaults to the generic UTF converter, whose ConvertUTF.h it does not ship. Used header-only here:
# the narrow CSimpleIniA needs no conversion (UTF-8 is stored as is) and keeps ASCII case-folding.
target_compile_definitions(vesk_simpleini INTERFACE SI_IMPLEMENTATION SI_NO_CONVERSION)

find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
add_library(vesk_httplib INTERFACE)
target_include_directories(vesk_httplib SYSTEM INTERFACE ${HTTPLIB_INCLUDE_DIR})
target_link_libraries(vesk_httplib INTERFACE Threads::Threads)

if(NOT EXISTS "${VESK_DEPS_DIR}/sdl3/.complete" OR NOT EXISTS "${VESK_DEPS_DIR}/imgui/.complete")
  message(FATAL_ERROR "SDL3 or the ImGui sources are missing from ${VESK_DEPS_DIR}: run scripts/setup-deps.sh")
endif()
find_package(SDL3 REQUIRED CONFIG PATHS "${VESK_DEPS_DIR}/sdl3" NO_DEFAULT_PATH)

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
target_link_libraries(vesk_imgui PUBLIC SDL3::SDL3)
