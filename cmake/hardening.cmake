# The distribution's hardening flags for release builds, as dpkg-buildflags gives them with
# every hardening feature on: stack protector, _FORTIFY_SOURCE, format checks, full RELRO and
# bind-now (PIE is the compiler's default here; the package test checks the programs are PIE).
# Optimisation and debug information stay the build type's: -O and -g are left out.
# The source folder is mapped to "." in what the compiler writes, so that two builds of one
# commit in different folders give the same programs.
option(PINWRIGHT_HARDENING "Release builds: the distribution's hardening flags (dpkg-buildflags)" ON)

if(PINWRIGHT_HARDENING AND CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT WIN32 AND NOT PINWRIGHT_SANITIZE)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(DPKG_BUILDFLAGS)
    set(_flags)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              ${DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE _value OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
      if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
      endif()
      separate_arguments(_value UNIX_COMMAND "${_value}")
      list(FILTER _value EXCLUDE REGEX "^-O[0-9s]*$|^-g[0-9]*$|^-ffile-prefix-map=")
      set(_flags_${kind} ${_value})
    endforeach()
    add_compile_options(${_flags_CPPFLAGS} ${_flags_CXXFLAGS} -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
    add_link_options(${_flags_LDFLAGS})
    # PIE: the distribution's compiler makes position-independent executables by default
    # (-fPIE, -pie); setting CMAKE_POSITION_INDEPENDENT_CODE would compile the static
    # libraries with -fPIC instead, which is slower and gains nothing here.
    message(STATUS "Hardening flags: ${_flags_CPPFLAGS} ${_flags_CXXFLAGS} ${_flags_LDFLAGS}")
  else()
    message(STATUS "Hardening flags: dpkg-buildflags not found, none added")
  endif()
endif()
