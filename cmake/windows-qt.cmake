# The Windows Qt: built from Debian's qt6-base source by scripts/build-qt-windows.sh into a
# cache outside the clone, found here by asking that script where (one place knows the key).
# Its host tools (moc, rcc, uic) are the Linux ones of qt6-base-dev-tools.
set(PINWRIGHT_WINDOWS_QT "" CACHE PATH "The Windows Qt (default: the one scripts/build-qt-windows.sh made)")
if(NOT PINWRIGHT_WINDOWS_QT)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-qt-windows.sh --prefix
    OUTPUT_VARIABLE _qt_prefix OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _qt_rc)
  if(NOT _qt_rc EQUAL 0)
    message(FATAL_ERROR "Where the Windows Qt is could not be told (above)")
  endif()
  set(PINWRIGHT_WINDOWS_QT ${_qt_prefix} CACHE PATH "" FORCE)
endif()
if(NOT EXISTS ${PINWRIGHT_WINDOWS_QT}/lib/cmake/Qt6/Qt6Config.cmake)
  message(FATAL_ERROR "No Windows Qt in ${PINWRIGHT_WINDOWS_QT}: run scripts/install-deps.sh windows "
    "(it builds Qt from Debian's source once a machine), or configure with -DPINWRIGHT_GUI=OFF "
    "for the command-line program alone")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${PINWRIGHT_WINDOWS_QT})
list(APPEND CMAKE_PREFIX_PATH ${PINWRIGHT_WINDOWS_QT})
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# What a program linking the Windows Qt needs beside it: the three Qt DLLs, the compiler
# runtime they share, the windows and offscreen platform plugins and the native style.
# The package and the installer take the same files from the same places.
set(PINWRIGHT_WINDOWS_QT_DLLS Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
set(PINWRIGHT_WINDOWS_QT_PLUGINS platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll)

# Copies them into bin/ of the build before `target` is built.
function(pinwright_windows_qt_runtime target)
  set(_bin ${CMAKE_BINARY_DIR}/bin)
  set(_outs)
  foreach(dll ${PINWRIGHT_WINDOWS_QT_DLLS})
    add_custom_command(OUTPUT ${_bin}/${dll}
      COMMAND ${CMAKE_COMMAND} -E copy ${PINWRIGHT_WINDOWS_QT}/bin/${dll} ${_bin}/${dll}
      DEPENDS ${PINWRIGHT_WINDOWS_QT}/bin/${dll} VERBATIM)
    list(APPEND _outs ${_bin}/${dll})
  endforeach()
  foreach(plugin ${PINWRIGHT_WINDOWS_QT_PLUGINS})
    get_filename_component(_dir ${plugin} DIRECTORY)
    add_custom_command(OUTPUT ${_bin}/${plugin}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_bin}/${_dir}
      COMMAND ${CMAKE_COMMAND} -E copy ${PINWRIGHT_WINDOWS_QT}/plugins/${plugin} ${_bin}/${plugin}
      DEPENDS ${PINWRIGHT_WINDOWS_QT}/plugins/${plugin} VERBATIM)
    list(APPEND _outs ${_bin}/${plugin})
  endforeach()
  add_custom_target(windows-qt-runtime ALL DEPENDS ${_outs})
  add_dependencies(${target} windows-qt-runtime)
endfunction()
