# cmake -DGZIP=... -DIN=file -DOUT=file.gz -P gzip_file.cmake
# One file compressed as gzip -9n does it: no name or time stamp inside.
execute_process(COMMAND ${GZIP} -9 -n -c ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip of ${IN} failed: ${result}")
endif()
