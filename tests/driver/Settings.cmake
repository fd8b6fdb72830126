# Stored settings: the setting hierarchy in files and the registry store, saving, loading and automatic loading.
qx_add_test(test_driver_settings
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriverFakes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriverTestFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingHierarchyTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsTest.cpp
  LIBS qx_driver qxhost)

# A settings load while requests are in flight: runs the request engine's threads.
qx_add_test(test_driver_settings_inflight
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriverFakes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriverTestFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FakeCaptureNode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsInFlightTest.cpp
  LIBS qx_driver qxhost
  LABELS threads)
