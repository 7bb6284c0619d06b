# cmake -DSOURCE=file -DTARGET=file -P CopyIfMissing.cmake: copies SOURCE to
# TARGET only when TARGET does not exist (a file the programs have written
# stays as it is).
if(NOT EXISTS "${TARGET}")
  file(COPY_FILE "${SOURCE}" "${TARGET}")
endif()
