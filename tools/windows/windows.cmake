# Windows builds (cross-built with tools/windows/mingw-w64.cmake): what the
# programs need beyond the Linux build, and Wine as the tests' runner.

# The MinGW run-time libraries the programs load beside Qt's.
set(QB_MINGW_RUNTIME_DLLS
  /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++-6.dll
  /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libgcc_s_seh-1.dll
  /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll)
foreach(dll ${QB_MINGW_RUNTIME_DLLS})
  if(NOT EXISTS ${dll})
    message(FATAL_ERROR "MinGW run-time library ${dll} is missing (g++-mingw-w64-x86-64-posix)")
  endif()
endforeach()
get_filename_component(QB_WIN_QT_DIR ${Qt6_DIR}/../../.. ABSOLUTE)

# nlohmann-json is headers only: the host's copy serves, seen through a
# folder of its own (adding /usr/include would bring the host's C library).
set(QB_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
if(EXISTS /usr/include/nlohmann/json.hpp)
  file(MAKE_DIRECTORY ${QB_HOST_HEADERS}/include ${QB_HOST_HEADERS}/cmake)
  file(CREATE_LINK /usr/include/nlohmann ${QB_HOST_HEADERS}/include/nlohmann SYMBOLIC)
  file(WRITE ${QB_HOST_HEADERS}/cmake/nlohmann_jsonConfig.cmake
"if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${QB_HOST_HEADERS}/include)
endif()
")
  set(nlohmann_json_DIR ${QB_HOST_HEADERS}/cmake CACHE PATH "" FORCE)
  # The Linux build finds it in /usr/include without asking: so does this one.
  include_directories(SYSTEM ${QB_HOST_HEADERS}/include)
endif()

# What packaging/windows makes: the staged folder, the zip, the setup program.
set(QB_STAGE ${CMAKE_BINARY_DIR}/win-package/quizbuzzer)
set(QB_ZIP ${CMAKE_BINARY_DIR}/packages/quizbuzzer-${QB_VERSION}-win64.zip)
set(QB_SETUP ${CMAKE_BINARY_DIR}/packages/quizbuzzer-${QB_VERSION}-win64-setup.exe)

# --- Tests under Wine ----------------------------------------------------------
# The unit tests that hold on Windows: text and GBK rules, the wire, the
# endpoints over loopback, the component layer and both programs' windows on
# the offscreen platform. The rest drive Linux itself (namespaces, X, /proc).
set(QB_WINDOWS_TESTS
  tst_text tst_numbers tst_gbk tst_wire
  tst_socket_seam tst_stream_connection tst_server_endpoint tst_client_endpoint tst_web_endpoint
  tst_edit_box tst_controls tst_window tst_program_services tst_report_list
  tst_timer tst_message_box tst_picture_box tst_form_builder
  tst_window_tables)

# Each test runs through wine-run in one Wine prefix of the build tree, made
# afresh (wineboot -i) by the fixture test wine_prefix before the others.
set(QB_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(QB_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${QB_WINE_RUN} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QB_WINE_RUN})
