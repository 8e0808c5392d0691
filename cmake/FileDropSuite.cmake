# add_file_drop_suite(NAME PATH): the suite built into executable NAME against the product
# at PATH (an absolute path or a generator expression such as $<TARGET_FILE:faulty_vrel>;
# for Windows in its native form, see fdi_native_path). The path is compiled in: the
# executable runs that product unless VREL_EXE in its environment names another at run
# time. Used by tests/ for VREL_EXE and by the project's own tests for stand-in products.
function(add_file_drop_suite name path)
  add_executable(${name}
    ${PROJECT_SOURCE_DIR}/tests/confinement_setting.cpp
    ${PROJECT_SOURCE_DIR}/tests/file_drop_integration.cpp
    ${PROJECT_SOURCE_DIR}/tests/product_facts.cpp
    ${PROJECT_SOURCE_DIR}/tests/suite_settings.cpp)
  fdi_c_string(literal "${path}")
  target_compile_definitions(${name} PRIVATE "VREL_EXE_PATH=\"${literal}\"")
  target_link_libraries(${name} PRIVATE fixtures runner project_warnings)
  fdi_unity_build(${name})
endfunction()
