# Unity batches (VARONDA_FAST_BUILD) put a target's sources together in one translation unit, so their
# file-local names (anonymous namespaces, statics, using-directives) must not clash. A test source whose names
# clashed keeps them in a namespace named after the file (namespace particle_system_test { ... }, the way out
# for any test source); a library source gives its local helpers names of its own, or shares one definition
# through an internal header (src/engine/engine_internal.h). The sources below still clash with a neighbour
# and compile on their own: the graphics device's sources and the pixel formats (their using-directive of the
# platform's graphics names would reach the engine sources after them), the X11 watch of the window layer
# (Xlib's macros, None, Status, Window, would reach the window layer's code), the reference decoder of the MPEG
# tests, and the menu pages of the content tools (each page's layout names). A new clash shows as a
# redefinition or an ambiguous name in a Unity/unity_N_cxx.cxx: rename, or add the source here.
set(VARONDA_UNITY_ALONE
  src/engine/gfx_device.cpp
  src/engine/gfx_device_adapters.cpp
  src/engine/gfx_device_buffers.cpp
  src/engine/gfx_device_shaders.cpp
  src/engine/gfx_device_shadows.cpp
  src/engine/gfx_device_states.cpp
  src/engine/gfx_device_textures.cpp
  src/engine/pixel_formats.cpp
  src/platform/window/x11_watch.cpp
  tests/support/mpeg_support/mpeg_reference.cpp
  tools/lib/menu_content_championship.cpp
  tools/lib/menu_content_controls.cpp
  tools/lib/menu_content_garage.cpp
  tools/lib/menu_content_lobby.cpp
  tools/lib/menu_content_multiplayer.cpp
  tools/lib/menu_content_options.cpp
  tools/lib/menu_content_replays.cpp
  tools/lib/menu_content_weekend.cpp
)

# Every target of the tree, to find which of them compile each listed source.
function(varonda_all_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    varonda_all_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

list(TRANSFORM VARONDA_UNITY_ALONE PREPEND ${PROJECT_SOURCE_DIR}/)
varonda_all_targets(${PROJECT_SOURCE_DIR} varonda_targets)
foreach(target ${varonda_targets})
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  if(NOT sources)
    continue()
  endif()
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
    if(path IN_LIST VARONDA_UNITY_ALONE)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endforeach()
