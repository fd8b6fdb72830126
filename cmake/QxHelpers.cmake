# Build helpers shared by every folder.

# qx_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One GoogleTest executable; every test case becomes a CTest test.
function(qx_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set(props TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  # Test names carry the case names only, never the printed bytes of a parameter.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES ${props})
endfunction()

# qx_add_bench(<name> SOURCES <files...> LIBS <targets...>)
function(qx_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# qx_bench_peers(<target>)
# Builds a benchmark with OpenCV (core, imgproc) and libyuv where they are installed, defining QXB_HAVE_OPENCV and
# QXB_HAVE_LIBYUV; without them it builds all the same (bench/platform/imgprim/setup installs them).
function(qx_bench_peers target)
  find_package(OpenCV QUIET COMPONENTS core imgproc)
  if(OpenCV_FOUND)
    target_compile_definitions(${target} PRIVATE QXB_HAVE_OPENCV=1)
    target_include_directories(${target} SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
    target_link_libraries(${target} PRIVATE ${OpenCV_LIBS})
  endif()
  find_path(QX_LIBYUV_INCLUDE libyuv.h)
  find_library(QX_LIBYUV_LIBRARY yuv)
  if(QX_LIBYUV_INCLUDE AND QX_LIBYUV_LIBRARY)
    target_compile_definitions(${target} PRIVATE QXB_HAVE_LIBYUV=1)
    target_include_directories(${target} SYSTEM PRIVATE ${QX_LIBYUV_INCLUDE})
    target_link_libraries(${target} PRIVATE ${QX_LIBYUV_LIBRARY})
  endif()
  message(STATUS "${target} peers: OpenCV ${OpenCV_FOUND}, libyuv ${QX_LIBYUV_LIBRARY}")
endfunction()

# qx_add_tests_from_glob(<prefix> LIBS <targets...>)
# One test executable <prefix>_<stem> per test_*.cpp of the calling folder. A source with a line
# "// qx-test-labels: threads" (labels separated by ';') gets those labels.
function(qx_add_tests_from_glob prefix)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(source IN LISTS sources)
    get_filename_component(stem ${source} NAME_WE)
    file(STRINGS ${source} label_lines REGEX "^// qx-test-labels: ")
    set(labels)
    foreach(line IN LISTS label_lines)
      string(REGEX REPLACE "^// qx-test-labels: *" "" line_labels "${line}")
      string(REPLACE " " "" line_labels "${line_labels}")
      list(APPEND labels ${line_labels})
    endforeach()
    qx_add_test(${prefix}_${stem} SOURCES ${source} LIBS ${ARG_LIBS} LABELS ${labels})
  endforeach()
endfunction()

# qx_embed_version(<target> [VERSION <major.minor.build.revision>])
# Embeds the version (default: the project's) in the target as an ELF note that qxos::Module reads.
function(qx_embed_version target)
  cmake_parse_arguments(ARG "" "VERSION" "" ${ARGN})
  if(NOT ARG_VERSION)
    set(ARG_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  endif()
  string(REPLACE "." ";" parts "${ARG_VERSION}")
  list(LENGTH parts count)
  while(count LESS 4)
    list(APPEND parts 0)
    list(LENGTH parts count)
  endwhile()
  list(GET parts 0 v0)
  list(GET parts 1 v1)
  list(GET parts 2 v2)
  list(GET parts 3 v3)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_note.c)
  file(CONFIGURE OUTPUT ${file} CONTENT
"/* Version note of ${target}, written by the build. */
struct qx_version_note { unsigned name_size, desc_size, type; char name[12]; int desc[4]; };
__attribute__((section(\".note.vantikor.version\"), used, aligned(4)))
static const struct qx_version_note qx_version_note_of_module = { 9, 16, 0x5156, \"Vantikor\", { ${v0}, ${v1}, ${v2}, ${v3} } };
")
  target_sources(${target} PRIVATE ${file})
endfunction()

# Sources built once per instruction-set variant (the image primitives' variant chooses between them):
# <stem>Baseline.cpp for x86-64-v2 and <stem>Avx2.cpp for x86-64-v3, both with -O3 whatever the build type,
# except where the sanitizers want plain code. Called from the directory whose target compiles them (source
# properties belong to it).
function(qx_variant_sources)
  foreach(stem ${ARGN})
    if(NOT QX_SANITIZE)
      set_source_files_properties(${stem}Baseline.cpp ${stem}Avx2.cpp PROPERTIES COMPILE_OPTIONS "-O3")
    endif()
    set_property(SOURCE ${stem}Baseline.cpp APPEND PROPERTY COMPILE_OPTIONS -march=x86-64-v2)
    set_property(SOURCE ${stem}Avx2.cpp APPEND PROPERTY COMPILE_OPTIONS -march=x86-64-v3)
  endforeach()
endfunction()
