# A library of one folder of the arena or the league, whose headers its users
# include by their path in the tree ("arena/game/referee.h"). A library's
# headers are seen only by the libraries that link it: each one gets an
# include folder of its own in the build tree that holds nothing but a link to
# its source folder, so that an include of a part it does not link fails the
# build.
#
#   kelvanor_part_library(TARGET PATH SOURCE...)
#     TARGET  the library's name
#     PATH    the folder as headers name it, e.g. arena/game
function(kelvanor_part_library target path)
  add_library(${target} STATIC ${ARGN})
  kelvanor_part_headers(${target} PUBLIC ${path})
  target_link_libraries(${target} PRIVATE kelvanor_warnings)
endfunction()

# Gives TARGET the headers of the current source folder as PATH. The link is
# made again whenever it does not lead to this source folder (a tree
# configured before from another checkout, or a link left dangling), and a
# system that cannot make one stops the configure: a copy of the headers
# would go stale without a word.
function(kelvanor_part_headers target scope path)
  string(MAKE_C_IDENTIFIER "${path}" root_name)
  set(root ${PROJECT_BINARY_DIR}/parts/${root_name})
  set(link ${root}/${path})
  set(target_dir "")
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} target_dir)
  endif()
  if(NOT target_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
    if(EXISTS ${link} OR IS_SYMLINK ${link})
      file(REMOVE_RECURSE ${link})
    endif()
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${link} RESULT made SYMBOLIC)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "cannot link ${link} to ${CMAKE_CURRENT_SOURCE_DIR} (${made}): "
                          "the arena's parts need symbolic links in the build tree")
    endif()
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# Test sources of the current folder for the arena's unit test binary;
# those after POSIX only where the tests can start POSIX shells and read
# /proc.
function(kelvanor_part_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "POSIX")
  set(sources ${arg_UNPARSED_ARGUMENTS})
  if(NOT WIN32)
    list(APPEND sources ${arg_POSIX})
  endif()
  list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_property(GLOBAL APPEND PROPERTY kelvanor_arena_tests ${sources})
endfunction()
