# The stand-in programs (cmd.exe, plinkw.exe, the viewer) against the real
# OpenSSH, TigerVNC and Xvfb. The ssh hosts come from fixtures/ssh_test_host.sh.
if(UNIX AND RDC_STAND_INS)
    rdc_test(tst_stand_ins LIBS Qt6::Network)
    add_dependencies(tst_stand_ins ${RDC_STAND_INS})
endif()
