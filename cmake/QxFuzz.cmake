# Fuzz targets: one libFuzzer entry point (LLVMFuzzerTestOneInput) per parser of outside bytes.
#
# qx_add_fuzz_target(<name> SOURCES <files...> LIBS <targets...> [DICT <file>])
#   Every build makes replay_<name>, which feeds each file of tests/fuzz/corpus/<name>/ to the entry point once,
#   and registers it with CTest as "fuzz_replay.<name>" (label "fuzz"): a seed or the input of a fault found once
#   stays a test. With QX_FUZZ=ON (the "fuzz" preset, clang) it also makes fuzz_<name>, the libFuzzer executable
#   that `./run fuzz <name> [seconds]` runs.
set(QX_FUZZ_CORPUS_DIR ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus)

function(qx_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "DICT" "SOURCES;LIBS" ${ARGN})
  set(corpus ${QX_FUZZ_CORPUS_DIR}/${name})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz target ${name}: the seed folder ${corpus} is missing")
  endif()

  add_executable(replay_${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
  target_link_libraries(replay_${name} PRIVATE ${ARG_LIBS} Threads::Threads)
  target_include_directories(replay_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  add_test(NAME fuzz_replay.${name} COMMAND replay_${name} ${corpus})
  set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz TIMEOUT 300)

  if(QX_FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS} Threads::Threads)
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set(dict ${PROJECT_SOURCE_DIR}/tests/fuzz/xml.dict)
    if(ARG_DICT)
      set(dict ${ARG_DICT})
    endif()
    # What `./run fuzz` needs to know of the target: its seed folder and dictionary.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/fuzz_${name}.args "${corpus}\n${dict}\n")
  endif()
endfunction()
