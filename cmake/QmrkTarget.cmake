# The build settings of every target of our own, as two INTERFACE targets: qmrk_warnings
# (strict warnings as errors) and qmrk_sanitizers (AddressSanitizer and
# UndefinedBehaviorSanitizer when QMRK_SANITIZE is on). Third-party headers come in as system
# includes and are not affected.
add_library(qmrk_warnings INTERFACE)
if(MSVC)
  target_compile_options(qmrk_warnings INTERFACE /W4 /WX)
else()
  target_compile_options(qmrk_warnings INTERFACE -Wall -Wextra -Wpedantic -Werror -Wshadow
                                                 -Wnon-virtual-dtor -Wold-style-cast)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12's flow-based warnings misfire at -O3 on inlined standard containers (its bugs
    # 105329, 106199 and kin): std::string concatenation and vector copies.
    target_compile_options(qmrk_warnings INTERFACE -Wno-restrict -Wno-stringop-overflow
                                                   -Wno-stringop-overread -Wno-array-bounds)
  endif()
endif()

add_library(qmrk_sanitizers INTERFACE)
if(QMRK_SANITIZE)
  target_compile_options(qmrk_sanitizers INTERFACE -fsanitize=address,undefined
                                                   -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=undefined)
  target_link_options(qmrk_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

include(QmrkPrecompiledHeaders)

# Gives a target of our own the settings above (and the precompiled headers of its kind, when
# they are on).
function(qmrk_target target)
  target_link_libraries(${target} PRIVATE qmrk_warnings qmrk_sanitizers)
  qmrk_precompiled_headers_candidate(${target})
endfunction()

# A library made of every .cpp file of a folder (new files need no CMake edit).
function(qmrk_library target dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  qmrk_target(${target})
endfunction()
