# Run by `cmake --install`: writes the desktop entry with the installed program's path, for the
# prefix the install is given, so that the entry starts this program whatever PATH holds.
set(program "${CMAKE_INSTALL_PREFIX}/bin/zarfo")
# Quoted as desktop entries quote an argument, then escaped as their string values are.
foreach(c "\\" "\"" "`" "$")
  string(REPLACE "${c}" "\\${c}" program "${program}")
endforeach()
string(REPLACE "\\" "\\\\" program "${program}")
string(REPLACE "%" "%%" program "${program}")
set(ZARFO_EXEC "\"${program}\"")

set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/zarfo.desktop")
message(STATUS "Installing: ${entry}")
file(READ "${CMAKE_CURRENT_LIST_DIR}/zarfo.desktop.in" template)
file(CONFIGURE OUTPUT "${entry}" CONTENT "${template}" @ONLY)
