# Common settings for every target of our own: strict warnings as errors, and the sanitizers
# when asked for. Third-party headers come in as system includes and are not affected.
function(qmrk_target target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror -Wshadow
                                              -Wnon-virtual-dtor -Wold-style-cast)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      # GCC 12's flow-based warnings misfire at -O3 on inlined standard containers (its bugs
      # 105329, 106199 and kin): std::string concatenation and vector copies.
      target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overflow
                                                -Wno-stringop-overread -Wno-array-bounds)
    endif()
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
