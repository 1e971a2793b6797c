# The device actions a second time, over the model of an FTDI adapter in synchronous
# bit-bang mode ("ftdi:SIM"): the same cases must hold when every frame is one USB buffer.
gtest_discover_tests(${_exe}
  TEST_PREFIX "ftdi."
  TEST_LIST ${_exe}_FTDI_TESTS
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT
    "PINWRIGHT_TEST_HOME=${PINWRIGHT_TEST_HOME};XDG_CONFIG_HOME=${PINWRIGHT_TEST_HOME}/config;XDG_STATE_HOME=${PINWRIGHT_TEST_HOME}/state;PINWRIGHT_SIM_FILE=${PINWRIGHT_TEST_HOME}/sim-${area}-ftdi.bin;PINWRIGHT_TEST_PORT=ftdi:SIM;QT_QPA_PLATFORM=offscreen"
    TIMEOUT 300)
