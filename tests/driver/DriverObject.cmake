# The driver object, its published tree, requests and the processing chain, with fakes of the board and the steps.
qx_add_test(test_driver_object
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriverFakes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriverTestFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriverTreeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriverObjectTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RequestTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChainTest.cpp
  LIBS qx_driver qxhost)
