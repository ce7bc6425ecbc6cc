# Builds one application file from a directory of pages and pictures, run by
# assets/CMakeLists.txt as
#
#   cmake -DPQA=... -DMAKE_PICTURE=... -DSOURCE=DIR -DPICTURES="a.pbm|b.pbm"
#         -DWORK=DIR -DOUTPUT=FILE.pqa -DNAME=... -DTITLE=... -P build_application.cmake
#
# WORK is made afresh as a copy of SOURCE in which every .pbm picture (and
# each of PICTURES) has become a .bmp file of the same name, and `pqa build`
# makes OUTPUT of it. Any message of `pqa build`, a warning included, fails
# the build: a warning means that something of a page was lost.

string(REPLACE "|" ";" PICTURES "${PICTURES}")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB sources ${SOURCE}/*)
foreach(path IN LISTS sources PICTURES)
  get_filename_component(name ${path} NAME)
  get_filename_component(stem ${path} NAME_WLE)
  if(name MATCHES "\\.pbm$")
    execute_process(COMMAND ${MAKE_PICTURE} ${path} ${WORK}/${stem}.bmp
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${path}: no picture made")
    endif()
  else()
    file(COPY ${path} DESTINATION ${WORK})
  endif()
endforeach()

execute_process(
  COMMAND ${PQA} build ${WORK} -o ${OUTPUT} --name ${NAME} --title ${TITLE}
  RESULT_VARIABLE status
  ERROR_VARIABLE messages)
if(NOT status EQUAL 0 OR NOT messages STREQUAL "")
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "pqa build of ${SOURCE} failed:\n${messages}")
endif()
