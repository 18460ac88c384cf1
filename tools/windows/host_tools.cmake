# The painting tools (make_backdrop, make_icons) of a cross build run on the
# build machine: they are built once, at configure time, in a host tree of
# their own (QB_HOST_TOOLS_DIR) and imported here under their usual names.
set(QB_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools CACHE PATH
    "Build tree of the host's painting tools for a cross build")
if(NOT EXISTS ${QB_HOST_TOOLS_DIR}/CMakeCache.txt)
  message(STATUS "Configuring the host's painting tools in ${QB_HOST_TOOLS_DIR}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_LIBDIR
            ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${QB_HOST_TOOLS_DIR}
            -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF
            -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
            -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
    OUTPUT_QUIET
    COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${QB_HOST_TOOLS_DIR} --target make_backdrop make_icons
  OUTPUT_QUIET
  COMMAND_ERROR_IS_FATAL ANY)
foreach(tool make_backdrop make_icons)
  add_executable(${tool} IMPORTED)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${QB_HOST_TOOLS_DIR}/tools/${tool})
endforeach()
