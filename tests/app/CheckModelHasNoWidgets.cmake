# The model folders never reach a view: no widget header in their sources, and the model test program,
# which links everything hvmodel needs, does not need the Qt Widgets library.
# Arguments: -DREADELF=... -DBINARY=<app_model_tests> -DAPP=<Halvenmoor source folder>
set(problems "")
foreach(dir model report look services platform)
  file(GLOB_RECURSE files ${APP}/${dir}/*.h ${APP}/${dir}/*.cpp)
  foreach(f ${files})
    if(f MATCHES "/ui/")
      continue()
    endif()
    file(STRINGS ${f} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](QtWidgets/|QWidget|QApplication|QMainWindow|QDialog|QFileDialog|QFileIconProvider|QStyle|QAbstract(Button|ItemView|ScrollArea)|QLabel|QMenu)")
    foreach(hit ${hits})
      string(APPEND problems "${f}: ${hit}\n")
    endforeach()
  endforeach()
endforeach()

execute_process(COMMAND ${READELF} -d ${BINARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  string(APPEND problems "cannot read ${BINARY}\n")
elseif(dynamic MATCHES "libQt6Widgets")
  string(APPEND problems "${BINARY} needs libQt6Widgets\n")
elseif(NOT dynamic MATCHES "libQt6Core")
  string(APPEND problems "${BINARY}: no Qt libraries found in its dynamic section; the check would prove nothing\n")
endif()

if(problems)
  message(FATAL_ERROR "the model reaches Qt Widgets:\n${problems}")
endif()
