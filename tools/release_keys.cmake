# A release must verify updates with the publisher's keys: it refuses to build while the
# configuration still carries one of the public keys of the pairs kept for tests.
# Included by the top-level CMakeLists.txt, or run alone:
#   cmake -DTALVEK_CONFIG_FILE=app.config.json -P tools/release_keys.cmake
cmake_minimum_required(VERSION 3.25)

function(talvek_refuse_test_update_keys config_file)
  file(READ "${config_file}" config_json)
  file(READ "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/fixtures/update_test_keys.json" test_json)
  string(JSON key_count LENGTH "${config_json}" updatePublicKeysBase64Url)
  string(JSON test_count LENGTH "${test_json}" cles)
  math(EXPR last_key "${key_count} - 1")
  math(EXPR last_test "${test_count} - 1")
  foreach(i RANGE ${last_key})
    string(JSON key GET "${config_json}" updatePublicKeysBase64Url ${i})
    foreach(j RANGE ${last_test})
      string(JSON test_key GET "${test_json}" cles ${j} clePubliqueBase64Url)
      if(key STREQUAL test_key)
        message(FATAL_ERROR "Release build refused: update key ${key} of ${config_file} is a test key. "
                            "Put the publisher's two public keys in updatePublicKeysBase64Url.")
      endif()
    endforeach()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  talvek_refuse_test_update_keys("${TALVEK_CONFIG_FILE}")
endif()
