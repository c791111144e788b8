# The app model reaches a report only through its own seams (ReportFactory, ReportHandle): no source of the
# model folder includes a header of the report folder.
# Arguments: -DAPP=<Halvenmoor source folder>
set(problems "")
file(GLOB_RECURSE files ${APP}/model/*.h ${APP}/model/*.cpp)
if(NOT files)
  message(FATAL_ERROR "no model sources under ${APP}/model: the check would prove nothing")
endif()
foreach(f ${files})
  file(STRINGS ${f} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]report/")
  foreach(hit ${hits})
    string(APPEND problems "${f}: ${hit}\n")
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR "the model includes the report:\n${problems}")
endif()
