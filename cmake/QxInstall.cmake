# Install rules shared by the libraries: `cmake --install` puts the driver, the platform libraries, their public
# headers, a CMake package (find_package(Vantikor), imported targets Vantikor::<name>) and a pkg-config file
# (vantikor.pc) below the prefix. Everything installed finds its neighbours relative to itself, so the prefix can be
# chosen at install time (cmake --install <build> --prefix <folder>) and moved afterwards.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Headers keep their folder below the project ("platform/os/QxSync.h"), so installed headers include each other
# exactly as they do in the source tree.
set(QX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/vantikor)
set(QX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vantikor)

# qx_install_library(<target> [HEADERS <files of the calling folder>...])
# Installs the library into the package's export set with the given public headers. The target's include folder
# (the project's source folder) becomes a build-tree-only folder; installed, its users get the package's include
# folder. Shared libraries find the other installed libraries in their own folder.
function(qx_install_library target)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(interface_dirs)
  foreach(dir IN LISTS dirs)
    if(dir STREQUAL PROJECT_SOURCE_DIR)
      list(APPEND interface_dirs "$<BUILD_INTERFACE:${dir}>")
    elseif(dir)
      list(APPEND interface_dirs "${dir}")
    endif()
  endforeach()
  list(APPEND interface_dirs "$<INSTALL_INTERFACE:${QX_INSTALL_INCLUDEDIR}>")
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${interface_dirs}")
  # The public headers use C++20 (std::span among others).
  target_compile_features(${target} INTERFACE cxx_std_20)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
  install(TARGETS ${target} EXPORT VantikorTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_HEADERS)
    install(FILES ${ARG_HEADERS} DESTINATION ${QX_INSTALL_INCLUDEDIR}/${folder})
  endif()
endfunction()

# qx_install_program(<target>): an executable in the prefix's bin folder that finds the installed libraries (and
# the driver library it loads at run time) in the prefix's library folder.
function(qx_install_program target)
  file(RELATIVE_PATH to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_lib}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# qx_install_package(): the package files, once every library has its install rules.
function(qx_install_package)
  install(EXPORT VantikorTargets NAMESPACE Vantikor:: DESTINATION ${QX_INSTALL_CMAKEDIR})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VantikorConfig.cmake.in
                                ${PROJECT_BINARY_DIR}/VantikorConfig.cmake
                                INSTALL_DESTINATION ${QX_INSTALL_CMAKEDIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/VantikorConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/VantikorConfig.cmake ${PROJECT_BINARY_DIR}/VantikorConfigVersion.cmake
          DESTINATION ${QX_INSTALL_CMAKEDIR})
  # The pkg-config file finds the prefix from its own folder (pkg-config's pcfiledir).
  set(pcdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH QX_PC_TO_PREFIX /prefix/${pcdir} /prefix)
  string(REGEX REPLACE "/$" "" QX_PC_TO_PREFIX "${QX_PC_TO_PREFIX}")
  set(QX_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(QX_PC_INCLUDEDIR ${QX_INSTALL_INCLUDEDIR})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/vantikor.pc.in ${PROJECT_BINARY_DIR}/vantikor.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/vantikor.pc DESTINATION ${pcdir})
endfunction()
