# Adds every .cpp of a subsystem folder (not its subfolders) to a target, except main.cpp.
# New files need no CMake edit.
function(plume_add_sources target dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    target_sources(${target} PRIVATE ${srcs})
  endif()
endfunction()
