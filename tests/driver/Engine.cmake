# The request engine: worker, request methods, resets, user buffers, memory manager, memory initialisation,
# statistics, and the stress test of several application threads; all run threads, so all are labelled.
qx_add_test(test_driver_engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriverFakes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriverTestFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FakeCaptureNode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineStatisticsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MemoryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineStressTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RequestGrowthTest.cpp
  LIBS qx_driver qxhost
  LABELS threads)
