# One test program per room of the live side (presets, live screen, setup and
# morph editors, body clone), all built the same way: the real bridge over the
# recording stand-in engine, the real engine for the measurements, the tone
# probe for the library's verdicts, and libsndfile as an independent WAV reader.
# The fixtures shared by these rooms are in this folder.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUILLO_LIVE_SNDFILE REQUIRED IMPORTED_TARGET GLOBAL sndfile)
set(QUILLO_LIVE_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")

function(quillo_add_live_suite name)
  if(NOT TARGET quillo_test_qt_main OR NOT TARGET quillo_fake_engine_fixture)
    return()
  endif()
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  file(GLOB suite_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  quillo_add_test_suite(${name}
    SOURCES ${suite_tests}
    LIBS quillo_test_qt_main quillo_app quillo_fake_engine_fixture Qt6::Test PkgConfig::QUILLO_LIVE_SNDFILE ${CMAKE_DL_LIBS}
    LABELS "app")
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${QUILLO_LIVE_SUPPORT_DIR})
  add_dependencies(${name} quillo_fake_engine quillo_fake_engine_minimal quillo_engine quillo_cabinet_irs quillo_tone_probe)
  target_compile_definitions(${name} PRIVATE
    QUILLO_LIVE_GOLDEN_DIR="${CMAKE_SOURCE_DIR}/tests/app_presets/golden"
    QUILLO_REAL_ENGINE_PATH="$<TARGET_FILE:quillo_engine>"
    QUILLO_TONE_PROBE_PATH="$<TARGET_FILE:quillo_tone_probe>"
    QUILLO_CABINET_IR_DIR="${CMAKE_SOURCE_DIR}/assets/cabinet_irs")
endfunction()
