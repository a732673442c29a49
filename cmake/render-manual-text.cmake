# Renders the manual page as plain text with CR LF line ends, for Notepad:
#   cmake -DGROFF=... -DPAGE=quomup.1 -DTEXT=quomup.txt -P render-manual-text.cmake
# Plain ASCII, without the overstrikes and colours of a terminal.
execute_process(
  COMMAND ${GROFF} -t -man -Tascii -P-c -P-b -P-o -P-u ${PAGE}
  OUTPUT_VARIABLE text
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff failed on ${PAGE}: ${status}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
