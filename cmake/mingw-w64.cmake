# Cross build for 64-bit Windows with Debian's mingw-w64. The -posix compiler variant is the
# one whose libstdc++ has std::thread and std::mutex (over winpthreads). The runtime libraries
# are linked statically, so a built .exe needs no DLL beside it and runs as is under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QMRK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QMRK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QMRK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QMRK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QMRK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# winpthread must be linked statically as a whole, or the exe still asks for its DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++")
