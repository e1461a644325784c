# Adds every .cpp of a subsystem folder (not its subfolders) to a target, except main.cpp and
# the files matching an optional EXCLUDE regular expression. New files need no CMake edit.
function(plume_add_sources target dir)
  cmake_parse_arguments(ARG "" "EXCLUDE" "" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(srcs)
    target_sources(${target} PRIVATE ${srcs})
  endif()
endfunction()

# Keeps a target outside platform/ from including the system libraries' headers: their
# stand-ins (see Dependencies.cmake) come first in its search path and stop the build.
function(plume_outside_platform target)
  target_include_directories(${target} BEFORE PRIVATE ${PLUME_PLATFORM_ONLY_DIR})
endfunction()
