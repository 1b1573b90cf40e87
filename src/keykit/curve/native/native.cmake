# The native curve backend, added to the keykit_curve library: its sources and the
# fixed-base comb table, which a small generator writes at build time.
set(_native_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(sm2_base_table_gen ${_native_dir}/base_table_gen.cpp ${_native_dir}/divstep_inverse.cpp
               ${_native_dir}/field.cpp ${_native_dir}/point.cpp)
target_include_directories(sm2_base_table_gen PRIVATE ${PROJECT_SOURCE_DIR}/src)
set(_native_table ${CMAKE_CURRENT_BINARY_DIR}/sm2_base_table.cpp)
add_custom_command(OUTPUT ${_native_table}
                   COMMAND sm2_base_table_gen ${_native_table}
                   DEPENDS sm2_base_table_gen
                   COMMENT "Generating the SM2 fixed-base table")
target_sources(keykit_curve PRIVATE
  ${_native_dir}/backend.cpp
  ${_native_dir}/blinded_inverse.cpp
  ${_native_dir}/divstep_inverse.cpp
  ${_native_dir}/field.cpp
  ${_native_dir}/point.cpp
  ${_native_dir}/scalar.cpp
  ${_native_dir}/scalar_mul.cpp
  ${_native_table}
)
