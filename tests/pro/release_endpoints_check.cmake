# Fails when the release build of the endpoint loader can read anything that could
# replace the built-in endpoints: a file, an environment variable or a setting.
# Usage: cmake -DOBJECTS=<object files> -P release_endpoints_check.cmake
foreach(object ${OBJECTS})
  execute_process(COMMAND nm -u -C "${object}" OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "nm failed on ${object}")
  endif()
  if(NOT symbols MATCHES "curl|net::post")
    # Guards the check itself: the object must be the real loader and transport.
    message(FATAL_ERROR "${object} does not look like the hosted-service transport")
  endif()
  foreach(reader getenv secure_getenv fopen open64 "open$" basic_ifstream basic_filebuf g_getenv
          g_file_ g_key_file g_settings)
    if(symbols MATCHES "${reader}")
      message(FATAL_ERROR "the release endpoint loader uses ${reader}:\n${symbols}")
    endif()
  endforeach()
endforeach()
message(STATUS "the release endpoint loader reads nothing that could replace the endpoints")
