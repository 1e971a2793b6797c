# Qt's resource compiler (AUTORCC and qt_add_resources) run through rcc-dated.sh, which gives
# it the commit's time for the dates it embeds (see there). Builds for Windows keep their own.
if(TARGET Qt6::rcc AND NOT WIN32)
  get_target_property(_pinwright_rcc Qt6::rcc LOCATION)
  if(_pinwright_rcc AND NOT _pinwright_rcc MATCHES "rcc-dated\\.sh$")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/rcc-dated.sh.in ${CMAKE_BINARY_DIR}/rcc-dated.sh @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set_property(TARGET Qt6::rcc PROPERTY IMPORTED_LOCATION ${CMAKE_BINARY_DIR}/rcc-dated.sh)
    foreach(_config NONE RELEASE DEBUG RELWITHDEBINFO MINSIZEREL)
      set_property(TARGET Qt6::rcc PROPERTY IMPORTED_LOCATION_${_config} ${CMAKE_BINARY_DIR}/rcc-dated.sh)
    endforeach()
  endif()
endif()
