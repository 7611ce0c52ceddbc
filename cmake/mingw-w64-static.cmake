# The mingw-w64 cross build with the runtime libraries linked statically, so a built .exe
# needs no DLL beside it and runs as is under Wine: the platform layer's test programs
# (scripts/build-win32).
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# winpthread must be linked statically as a whole, or the exe still asks for its DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
