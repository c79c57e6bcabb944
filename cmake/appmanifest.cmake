# hex_app_manifest(target template): gives a program its application manifest,
# configured from `template` with the program's name and the project's version
# and embedded as resource 1 of type 24 (RT_MANIFEST), where Windows reads it
# when it starts the program. The resource script names the file in the form
# that both windres and Microsoft's rc accept.
set(HEX_MANIFEST_RC_TEMPLATE [=[// Application manifest of @target@.exe, embedded as resource 1 of type RT_MANIFEST.
1 24 "@manifest@"
]=])

function(hex_app_manifest target template)
  set(HEX_MANIFEST_NAME ${target})
  set(HEX_MANIFEST_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${template} ${manifest} @ONLY)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-manifest.rc)
  file(CONFIGURE OUTPUT ${rc} CONTENT "${HEX_MANIFEST_RC_TEMPLATE}" @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # The resource compiler does not report the file it embeds: rebuild when it changes.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${manifest})
  if(MSVC)
    # Microsoft's linker would make a manifest of its own and embed it as the
    # same resource: this one is the program's only manifest.
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()
endfunction()
