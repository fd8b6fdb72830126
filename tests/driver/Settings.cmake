# Stored settings: the setting hierarchy in files and the registry store, saving, loading and automatic loading.
qx_add_test(test_driver_settings
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriverFakes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriverTestFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingHierarchyTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsTest.cpp
  LIBS qx_driver qxhost)
