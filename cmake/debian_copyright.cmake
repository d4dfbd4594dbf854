# cmake -DIN=LICENSE -DOUT=copyright -P debian_copyright.cmake
# The licence as a Debian copyright file in the machine-readable format:
# one paragraph for every file, its Copyright field taken from the licence's
# own copyright line and the whole licence as the body of its License field
# (each line indented by a blank, an empty line written as " .").
file(READ ${IN} text)
string(REGEX MATCH "Copyright \\([cC]\\) ([^\n]+)" copyright_line "${text}")
if(NOT copyright_line)
  message(FATAL_ERROR "${IN} has no \"Copyright (c) YEAR HOLDER\" line")
endif()
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n+$" "" text "${text}")
string(REPLACE "\n" "\n " body " ${text}")
# "\n \n \n" needs two passes: each replacement uses up the line end after it.
foreach(pass 1 2)
  string(REPLACE "\n \n" "\n .\n" body "${body}")
endforeach()
file(WRITE ${OUT}
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: listara\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  "${body}\n")
