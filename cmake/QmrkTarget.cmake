# Common settings for every target of our own: strict warnings as errors, and the sanitizers
# when asked for. Third-party headers come in as system includes and are not affected.
function(qmrk_target target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror -Wshadow
                                              -Wnon-virtual-dtor -Wold-style-cast)
  endif()
  if(QMRK_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined
                                              -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# A library made of every .cpp file of a folder (new files need no CMake edit).
function(qmrk_library target dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  qmrk_target(${target})
endfunction()
