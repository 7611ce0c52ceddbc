# Cross build for 64-bit Windows with Debian's mingw-w64. The -posix compiler variant is the
# one whose libstdc++ has std::thread and std::mutex (over winpthreads). The runtime libraries
# are DLLs here (libstdc++, libgcc, winpthread), shared by the program and the Qt, OpenCV and
# curl DLLs it is deployed with (scripts/build-windows); mingw-w64-static.cmake links them in.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QMRK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QMRK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QMRK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QMRK_MINGW_TRIPLE}-windres)

# The libraries built for Windows (scripts/build-windows) come in as further roots through
# -DCMAKE_FIND_ROOT_PATH; the compiler's own root is always one.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QMRK_MINGW_TRIPLE})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must answer for those roots only, never with the build machine's libraries: the
# scripts that use this file set PKG_CONFIG_LIBDIR (scripts/build-windows).
