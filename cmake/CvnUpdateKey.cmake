# The key that signs client packages, as a build setting that survives reconfiguring: the path of a PEM file, or the
# key's one-line form (the base64 text between the PEM lines). Empty, the default, refuses every package. A PEM
# text given as the value itself is refused: a cache entry keeps only its first line.
set(CVN_UPDATE_PUBLIC_KEY "" CACHE STRING
    "P-256 public key that signs the client's update packages: a PEM file's absolute path, or its one-line base64 form")

# The key's PEM text in CVN_UPDATE_PUBLIC_KEY_PEM, and in <build>/update-key.pem for the package to ship (the file is
# removed when there is no key).
function(cvn_update_key)
  set(value "${CVN_UPDATE_PUBLIC_KEY}")
  set(pem "")
  if(value MATCHES "-----BEGIN")
    message(FATAL_ERROR "CVN_UPDATE_PUBLIC_KEY holds PEM text, which a cache entry cuts at its first line: give the "
                        "PEM file's path or the key's one-line form (the base64 text between the PEM lines)")
  elseif(value MATCHES "^/")
    if(NOT EXISTS "${value}")
      message(FATAL_ERROR "CVN_UPDATE_PUBLIC_KEY: no file ${value}")
    endif()
    file(READ "${value}" text)
    string(REGEX MATCH "-----BEGIN PUBLIC KEY-----[A-Za-z0-9+/=\r\n]+-----END PUBLIC KEY-----" pem "${text}")
    if(pem STREQUAL "")
      message(FATAL_ERROR "CVN_UPDATE_PUBLIC_KEY: ${value} holds no PEM \"PUBLIC KEY\"")
    endif()
    string(REPLACE "\r" "" pem "${pem}")
    string(APPEND pem "\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${value}")
  elseif(NOT value STREQUAL "")
    string(REGEX REPLACE "[ \t\r\n]" "" value "${value}")
    if(NOT value MATCHES "^[A-Za-z0-9+/]+=*$")
      message(FATAL_ERROR "CVN_UPDATE_PUBLIC_KEY is neither an absolute file path nor a key's one-line base64 form")
    endif()
    # PEM lines hold 64 characters.
    set(pem "-----BEGIN PUBLIC KEY-----\n")
    string(LENGTH "${value}" length)
    foreach(start RANGE 0 ${length} 64)
      if(start LESS length)
        string(SUBSTRING "${value}" ${start} 64 line)
        string(APPEND pem "${line}\n")
      endif()
    endforeach()
    string(APPEND pem "-----END PUBLIC KEY-----\n")
  endif()
  set(CVN_UPDATE_PUBLIC_KEY_PEM "${pem}" PARENT_SCOPE)
  if(pem STREQUAL "")
    file(REMOVE "${CMAKE_BINARY_DIR}/update-key.pem")
  else()
    file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/update-key.pem" CONTENT "${pem}" @ONLY)
  endif()
endfunction()
cvn_update_key()
# As a C string literal's contents.
string(REPLACE "\n" "\\n" CVN_UPDATE_PUBLIC_KEY_LITERAL "${CVN_UPDATE_PUBLIC_KEY_PEM}")
