# Every library the engine links against, as imported targets. Included by the
# build and by the installed package config, so consumers resolve the same set.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
set(OpenGL_GL_PREFERENCE LEGACY)
find_package(OpenGL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)
find_package(CURL REQUIRED)
find_package(glfw3 3.3 REQUIRED)

pkg_check_modules(KILN_PC REQUIRED IMPORTED_TARGET
  minizip tinyxml2 libwebp libxxhash libsecret-1 polyclipping bullet)

foreach(_kiln_lib chipmunk Recast Detour DetourCrowd DetourTileCache DebugUtils)
  if(NOT TARGET kiln_dep::${_kiln_lib})
    find_library(KILN_${_kiln_lib}_LIBRARY NAMES ${_kiln_lib} REQUIRED)
    add_library(kiln_dep::${_kiln_lib} UNKNOWN IMPORTED)
    set_target_properties(kiln_dep::${_kiln_lib} PROPERTIES IMPORTED_LOCATION ${KILN_${_kiln_lib}_LIBRARY})
  endif()
endforeach()
find_path(KILN_CHIPMUNK_INCLUDE_DIR chipmunk/chipmunk.h REQUIRED)
find_path(KILN_RECAST_INCLUDE_DIR recastnavigation/Recast.h REQUIRED)
set_target_properties(kiln_dep::chipmunk PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${KILN_CHIPMUNK_INCLUDE_DIR}/chipmunk)
foreach(_kiln_lib Recast Detour DetourCrowd DetourTileCache DebugUtils)
  set_target_properties(kiln_dep::${_kiln_lib} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${KILN_RECAST_INCLUDE_DIR}/recastnavigation)
endforeach()

set(KILN_DEPENDENCY_TARGETS
  Threads::Threads OpenGL::GL ZLIB::ZLIB PNG::PNG JPEG::JPEG TIFF::TIFF Freetype::Freetype
  Fontconfig::Fontconfig CURL::libcurl glfw PkgConfig::KILN_PC
  kiln_dep::chipmunk kiln_dep::Recast kiln_dep::Detour kiln_dep::DetourCrowd
  kiln_dep::DetourTileCache kiln_dep::DebugUtils)
