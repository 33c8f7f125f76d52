# The supervised process test and the tiny programs it supervises, one per
# behaviour, built into the test directory beside it. The test redirects its
# own standard output through POSIX descriptors, so it is Unix only.
if(UNIX)
    rdc_test(tst_hx_qt_process LIBS rdc_core)
    foreach(helper exit_code split_line nul_byte crash ignore_term flood print_args)
        add_executable(proc_helper_${helper} process_helpers/${helper}.cpp)
        set_target_properties(proc_helper_${helper} PROPERTIES AUTOMOC OFF)
        add_dependencies(tst_hx_qt_process proc_helper_${helper})
    endforeach()
endif()
