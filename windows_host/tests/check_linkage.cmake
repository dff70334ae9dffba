# Checks the program's PE tables: the Firebase core entry is exported, and the
# engine and the four plug-in libraries are load-time imports.
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump failed on ${PROGRAM}")
endif()
# Export name table rows read "[   0] Name"; import rows have no brackets.
if(NOT dump MATCHES "\\[ *[0-9]+\\] FirebaseCorePluginRegisterWithRegistrar")
  message(FATAL_ERROR "FirebaseCorePluginRegisterWithRegistrar is not exported")
endif()
foreach(dll orvia_engine.dll in_app_browser_plugin.dll permission_plugin.dll share_plugin.dll
            url_launcher_plugin.dll)
  if(NOT dump MATCHES "DLL Name: ${dll}")
    message(FATAL_ERROR "${dll} is not a load-time import")
  endif()
endforeach()
message(STATUS "exports and imports as expected")
