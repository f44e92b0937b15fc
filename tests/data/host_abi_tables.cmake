# The host's published tables (tests/data/host-abi-vtables.tsv, host-abi-imgui.tsv) as text in
# the test executables: a generated source defines test::host_abi_vtables_tsv and
# test::host_abi_imgui_tsv (tests/support/host_abi_tables.hpp reads them). Generated at configure
# time; a change of either table configures again. Sets SUNWEFT_HOST_ABI_TABLES_SOURCE.
set(host_abi_data ${CMAKE_CURRENT_LIST_DIR})
file(READ ${host_abi_data}/host-abi-vtables.tsv SUNWEFT_VTABLES_TSV)
file(READ ${host_abi_data}/host-abi-imgui.tsv SUNWEFT_IMGUI_TSV)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${host_abi_data}/host-abi-vtables.tsv ${host_abi_data}/host-abi-imgui.tsv
             ${host_abi_data}/host_abi_tables.cpp.in)
set(SUNWEFT_HOST_ABI_TABLES_SOURCE ${CMAKE_BINARY_DIR}/generated/tests/host_abi_tables.cpp)
configure_file(${host_abi_data}/host_abi_tables.cpp.in ${SUNWEFT_HOST_ABI_TABLES_SOURCE} @ONLY)
