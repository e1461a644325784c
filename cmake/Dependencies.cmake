# The outside libraries, in three groups by who may see their headers:
# - plume_system: the system libraries behind the platform layer. Only the platform library
#   links them (PRIVATE), so their include directories are not visible to other folders.
# - plume_deps: the libraries the subsystems call as their own dependencies (image and sound
#   file formats, the configuration reader).
# - plume_camera_deps: OpenCV, the camera's own dependency, seen only by devices/camera*.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED)

# The desktop dialogs come from GTK 3, pen tablets from the X Input extension 2 (libXi).
pkg_check_modules(PLUME_SYSTEM REQUIRED IMPORTED_TARGET
  sdl2 epoxy x11 xi gtk+-3.0 openal freetype2 fontconfig)
# Video capture: H.264 (libx264 inside libavcodec) and AAC in MP4, linked only by the encoder's
# module and by the tests' reader of videos.
pkg_check_modules(PLUME_MEDIA REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale)
add_library(plume_system INTERFACE)
target_link_libraries(plume_system INTERFACE
  PkgConfig::PLUME_SYSTEM Threads::Threads ${CMAKE_DL_LIBS})

pkg_check_modules(PLUME_PKGS REQUIRED IMPORTED_TARGET
  libpng libturbojpeg libtiff-4 vorbisfile vorbis ogg)
find_library(GIF_LIBRARY gif REQUIRED)
add_library(plume_deps INTERFACE)
target_link_libraries(plume_deps INTERFACE
  PkgConfig::PLUME_PKGS ${GIF_LIBRARY} Boost::boost Threads::Threads)

# Only OpenCV's core, imgproc and videoio packages are installed; they ship no pkg-config file.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_CORE opencv_core REQUIRED)
find_library(OPENCV_IMGPROC opencv_imgproc REQUIRED)
find_library(OPENCV_VIDEOIO opencv_videoio REQUIRED)
set(PLUME_CAMERA_LIBRARIES ${OPENCV_VIDEOIO} ${OPENCV_IMGPROC} ${OPENCV_CORE})

# Headers of the system libraries that resolve from the compiler's default search path (so
# that hiding the libraries' include directories is not enough): every folder but platform/
# gets a directory of stand-ins for them, searched first, that stop the build with a message.
# Every header of those libraries' folders gets one, so that a header nobody thought of (an X
# key-symbol table, a GL utility header) is stopped as surely as the main ones.
set(PLUME_PLATFORM_ONLY_FOLDERS AL EGL GL GLES GLES2 GLES3 KHR SDL2 X11 xcb epoxy fontconfig freetype2
    alsa pulse libavcodec libavformat libavutil libswscale libswresample)
set(PLUME_PLATFORM_ONLY_HEADERS dlfcn.h)
foreach(root ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
  foreach(folder ${PLUME_PLATFORM_ONLY_FOLDERS})
    if(IS_DIRECTORY ${root}/${folder})
      file(GLOB_RECURSE found RELATIVE ${root} ${root}/${folder}/*.h ${root}/${folder}/*.hpp)
      list(APPEND PLUME_PLATFORM_ONLY_HEADERS ${found})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES PLUME_PLATFORM_ONLY_HEADERS)
set(PLUME_PLATFORM_ONLY_DIR ${CMAKE_BINARY_DIR}/platform_only_headers)
foreach(h ${PLUME_PLATFORM_ONLY_HEADERS})
  set(text "#error \"<${h}> belongs to a system library that only platform/ may use: call the platform layer instead\"\n")
  set(path ${PLUME_PLATFORM_ONLY_DIR}/${h})
  if(NOT EXISTS ${path})
    file(WRITE ${path} "${text}")
  endif()
endforeach()

# The mp3 decoder is loaded at run time from engine/dlls/, as the engine expects;
# the build links the system's library there under the name the engine looks for.
find_library(MPG123_LIBRARY NAMES libmpg123.so.0 mpg123)
if(MPG123_LIBRARY)
  get_filename_component(MPG123_REAL ${MPG123_LIBRARY} REALPATH)
  file(CREATE_LINK ${MPG123_REAL} ${PLUME_RUN_DIR}/engine/dlls/libmpg123.so SYMBOLIC)
endif()
