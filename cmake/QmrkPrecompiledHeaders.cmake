# Precompiled headers (QMRK_PRECOMPILE_HEADERS, on in the test run's build): the large library
# headers (Qt, GoogleTest, the JSON library, the standard library) are compiled once for each of
# two kinds of target instead of once for every file:
#   widgets  our widget libraries and the program
#   tests    everything that uses GoogleTest
# Each kind has a host target that compiles its headers with exactly the flags every target of
# the kind has: the usage requirements of qmrk_core (which both kinds link), plus GoogleTest's
# for the tests. GCC refuses a precompiled header made with other macros or other code
# generation options (-Winvalid-pch, an error here), so a target that does not fit fails loudly
# instead of being slowed down. The libraries without widgets get none: their files read little
# of Qt, less than loading a precompiled header costs. Nor do the targets that do not link
# qmrk_core (the platform layer, which is plain C++, and its tests).
# The other builds (the package's, the Windows one) compile every file with its own includes
# only, which keeps each file's list of includes complete.

option(QMRK_PRECOMPILE_HEADERS
  "Compile the large library headers once per kind of target (the test run's build)" OFF)

set(QMRK_PCH_WIDGETS_HEADERS
  <QCoreApplication> <QObject> <QPointer> <QString> <QTimer>
  <nlohmann/json.hpp>
  <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex> <optional>
  <stdexcept> <string> <string_view> <system_error> <thread> <utility> <vector>
  <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QFontMetrics> <QGridLayout>
  <QGuiApplication> <QHBoxLayout> <QLabel> <QLineEdit> <QMenu> <QMenuBar> <QMouseEvent>
  <QPainter> <QPushButton> <QScreen> <QToolButton> <QVBoxLayout> <QWidget>)
set(QMRK_PCH_TESTS_HEADERS ${QMRK_PCH_WIDGETS_HEADERS}
  <gmock/gmock.h> <gtest/gtest.h>
  <QElapsedTimer> <QImage> <QProcess> <QWindow>
  <fstream> <random> <sstream>)

# Every target of our own (qmrk_target) is a candidate.
function(qmrk_precompiled_headers_candidate target)
  set_property(GLOBAL APPEND PROPERTY QMRK_PCH_CANDIDATES ${target})
endfunction()

# Sets ${out} to the targets that ${target} links, directly or through our own libraries.
function(qmrk_linked_targets target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(imported ${current} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(libs ${current} LINK_LIBRARIES)
    get_target_property(interface_libs ${current} INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS libs interface_libs)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      if(TARGET ${lib})
        list(APPEND queue ${lib})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(qmrk_pch_host kind)
  set(host qmrk_pch_${kind})
  # A library of one empty file (CMake makes a precompiled header only for a target with one),
  # written only when missing, so configuring again compiles nothing here.
  set(source ${PROJECT_BINARY_DIR}/pch/${kind}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The host of the precompiled headers of the ${kind} targets.\n")
  add_library(${host} OBJECT ${source})
  set_target_properties(${host} PROPERTIES AUTOMOC OFF)
  # What every target of the kind is compiled with, taken from qmrk_core without linking it
  # (the host is no library of the program).
  foreach(requirement COMPILE_DEFINITIONS COMPILE_OPTIONS)
    set_property(TARGET ${host} APPEND PROPERTY ${requirement}
                 $<TARGET_PROPERTY:qmrk_core,INTERFACE_${requirement}>)
  endforeach()
  target_include_directories(${host} SYSTEM PRIVATE
    $<TARGET_PROPERTY:qmrk_core,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:nlohmann_json::nlohmann_json,INTERFACE_INCLUDE_DIRECTORIES>)
  if(kind STREQUAL "tests")
    # GoogleTest's targets are found in tests/ and seen only there.
    find_package(GTest REQUIRED)
    target_link_libraries(${host} PRIVATE GTest::gtest GTest::gmock)
  endif()
  string(TOUPPER ${kind} upper)
  target_precompile_headers(${host} PRIVATE ${QMRK_PCH_${upper}_HEADERS})
  target_link_libraries(${host} PRIVATE qmrk_warnings qmrk_sanitizers)
endfunction()

# Gives every candidate the precompiled headers of its kind. Called once all targets exist.
function(qmrk_precompiled_headers)
  if(NOT QMRK_PRECOMPILE_HEADERS OR QMRK_PLATFORM_ONLY)
    return()
  endif()
  set(kinds widgets)
  if(QMRK_BUILD_TESTS)
    list(APPEND kinds tests)
  endif()
  foreach(kind ${kinds})
    qmrk_pch_host(${kind})
  endforeach()
  get_property(candidates GLOBAL PROPERTY QMRK_PCH_CANDIDATES)
  foreach(target ${candidates})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    qmrk_linked_targets(${target} linked)
    if(NOT qmrk_core IN_LIST linked)
      continue()
    elseif(GTest::gtest IN_LIST linked)
      set(kind tests)
    elseif(Qt6::Widgets IN_LIST linked)
      set(kind widgets)
    else()
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM qmrk_pch_${kind})
  endforeach()
endfunction()
