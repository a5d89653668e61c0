# IDL compilation with widl: headers, GUID definitions, type libraries and
# proxy/stub code. The Windows IDL files come with libwine-dev.
find_program(WIDL_EXECUTABLE NAMES i686-w64-mingw32-widl widl REQUIRED)
find_path(WINE_IDL_DIR oaidl.idl
  PATHS /usr/include/wine/wine/windows /usr/include/wine/windows NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(WINE_STDOLE_DIR stdole2.tlb
  PATHS /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# widl_compile(<name> IDL <file> [TYPELIB] [PROXY] [DEPENDS files...])
# Writes <name>.h and <name>_i.c (and <name>.tlb, <name>_p.c + dlldata.c) into
# the current binary folder; sets <name>_WIDL_OUTPUTS in the caller's scope.
function(widl_compile name)
  cmake_parse_arguments(W "TYPELIB;PROXY" "IDL" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  set(flags -m32 --win32 -I${WINE_IDL_DIR} -I${CMAKE_SOURCE_DIR}/idl -I${CMAKE_CURRENT_SOURCE_DIR} -L${WINE_STDOLE_DIR})
  set(outputs ${out}/${name}.h ${out}/${name}_i.c)
  set(cmds COMMAND ${WIDL_EXECUTABLE} ${flags} -h -H ${out}/${name}.h ${W_IDL}
           COMMAND ${WIDL_EXECUTABLE} ${flags} -u -U ${out}/${name}_i.c ${W_IDL})
  if(W_TYPELIB)
    list(APPEND outputs ${out}/${name}.tlb)
    list(APPEND cmds COMMAND ${WIDL_EXECUTABLE} ${flags} -t -T ${out}/${name}.tlb ${W_IDL})
  endif()
  if(W_PROXY)
    list(APPEND outputs ${out}/${name}_p.c ${out}/${name}_dlldata.c)
    # -Oif: the other stub kinds need wine/exception.h, which mingw cannot build.
    list(APPEND cmds COMMAND ${WIDL_EXECUTABLE} ${flags} -Oif -p -P ${out}/${name}_p.c ${W_IDL}
                     COMMAND ${CMAKE_COMMAND} -DFILE=${out}/${name}_p.c -P ${CMAKE_SOURCE_DIR}/cmake/WidlProxyFix.cmake
                     COMMAND ${WIDL_EXECUTABLE} ${flags} --dlldata-only --dlldata=${out}/${name}_dlldata.c ${name})
    list(APPEND W_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/WidlProxyFix.cmake)
  endif()
  add_custom_command(OUTPUT ${outputs} ${cmds}
    DEPENDS ${W_IDL} ${W_DEPENDS} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} VERBATIM)
  set(${name}_WIDL_OUTPUTS ${outputs} PARENT_SCOPE)
endfunction()
