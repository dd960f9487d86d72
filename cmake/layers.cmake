# The layers between the folders of src/, held by the include path: src/
# itself is on no library's path. Each folder's public headers (every header
# but the *_internal.h ones) sit in an include directory of their own that a
# target gets only by linking the folder's library, so an include of a folder
# its link lines do not reach fails to compile. The folder's own sources, and
# its tests, also see its private headers.

set(WB_LAYERS_DIR ${PROJECT_BINARY_DIR}/layers)

# Makes folder's headers reachable as "folder/name.h": the public ones to
# whoever links target, all of them to target itself.
function(wb_folder_headers target folder)
  set(source ${PROJECT_SOURCE_DIR}/src/${folder})
  set(public ${WB_LAYERS_DIR}/public/${folder})
  set(private ${WB_LAYERS_DIR}/private/${folder})
  # Made afresh at every configure, so a header removed or made private
  # leaves no link behind.
  file(REMOVE_RECURSE ${public}/${folder} ${private}/${folder})
  file(MAKE_DIRECTORY ${public}/${folder} ${private})
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${source} ${source}/*.h)
  foreach(header IN LISTS headers)
    if(NOT header MATCHES "_internal\\.h$")
      file(CREATE_LINK ${source}/${header} ${public}/${folder}/${header} SYMBOLIC)
    endif()
  endforeach()
  file(CREATE_LINK ${source} ${private}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${private})
  else()
    target_include_directories(${target} PUBLIC ${public} PRIVATE ${private})
  endif()
endfunction()

# Lets target (a test program) see folder's private headers too.
function(wb_folder_internals target folder)
  target_include_directories(${target} PRIVATE ${WB_LAYERS_DIR}/private/${folder})
endfunction()
