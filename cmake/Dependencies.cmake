# Every outside library the engine links, gathered in one interface target.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(OpenGL REQUIRED)
pkg_check_modules(PLUME_PKGS REQUIRED IMPORTED_TARGET
  sdl2 epoxy x11 libpng libturbojpeg libtiff-4 openal vorbisfile vorbis ogg
  freetype2 fontconfig)
# Video capture: H.264 (libx264 inside libavcodec) and AAC in MP4.
pkg_check_modules(PLUME_MEDIA REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale)
find_library(GIF_LIBRARY gif REQUIRED)
# Only OpenCV's core, imgproc and videoio packages are installed; they ship no pkg-config file.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_CORE opencv_core REQUIRED)
find_library(OPENCV_IMGPROC opencv_imgproc REQUIRED)
find_library(OPENCV_VIDEOIO opencv_videoio REQUIRED)

add_library(plume_deps INTERFACE)
target_include_directories(plume_deps INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(plume_deps INTERFACE
  PkgConfig::PLUME_PKGS PkgConfig::PLUME_MEDIA ${GIF_LIBRARY}
  ${OPENCV_VIDEOIO} ${OPENCV_IMGPROC} ${OPENCV_CORE} Boost::boost Threads::Threads ${CMAKE_DL_LIBS})

# The mp3 decoder is loaded at run time from engine/dlls/, as the engine expects;
# the build links the system's library there under the name the engine looks for.
find_library(MPG123_LIBRARY NAMES libmpg123.so.0 mpg123)
if(MPG123_LIBRARY)
  get_filename_component(MPG123_REAL ${MPG123_LIBRARY} REALPATH)
  file(CREATE_LINK ${MPG123_REAL} ${PLUME_RUN_DIR}/engine/dlls/libmpg123.so SYMBOLIC)
endif()
