# Unity batches (VARONDA_FAST_BUILD) put a target's sources together in one translation unit, so their
# file-local names (anonymous namespaces, statics, using-directives) must not clash. The sources below still
# clash with a neighbour; each compiles on its own until its local names are made distinct. A new clash shows
# as a redefinition or an ambiguous name in a Unity/unity_N_cxx.cxx: add the source here or rename.
set(VARONDA_UNITY_ALONE
  src/audio/commentary_race.cpp
  src/audio/commentary_season.cpp
  src/audio/sound_system.cpp
  src/audio/vehicle_sound_set.cpp
  src/core/file_names.cpp
  src/core/name_tree.cpp
  src/core/text_buffer.cpp
  src/engine/engine_files.cpp
  src/engine/gfx_device_adapters.cpp
  src/engine/gfx_device_buffers.cpp
  src/engine/gfx_device_shadows.cpp
  src/engine/gfx_device_states.cpp
  src/engine/gfx_device_textures.cpp
  src/engine/height_points.cpp
  src/engine/instance.cpp
  src/engine/instance_queries.cpp
  src/engine/light.cpp
  src/engine/mas_archive.cpp
  src/engine/mas_mesh.cpp
  src/engine/material.cpp
  src/engine/material_lib.cpp
  src/engine/material_lib_writer.cpp
  src/engine/material_textures.cpp
  src/engine/mesh_deformation.cpp
  src/engine/particle_system.cpp
  src/engine/polygon2d.cpp
  src/engine/probe.cpp
  src/engine/reflection_mapper.cpp
  src/engine/render_traversal.cpp
  src/engine/scene.cpp
  src/engine/scn_reader.cpp
  src/engine/screen_panel.cpp
  src/engine/screenshot.cpp
  src/engine/shadow_caster.cpp
  src/engine/shadow_receiver_grid.cpp
  src/engine/system_info.cpp
  src/engine/texture.cpp
  src/engine/texture_frames.cpp
  src/engine/texture_pixels.cpp
  src/engine/video_texture.cpp
  src/engine/view.cpp
  src/engine/vis_group.cpp
  src/game/plrfile_presets.cpp
  src/game/plrfile_profiles.cpp
  src/game/plrfile_schema_game.cpp
  src/game/plrfile_schema_scene.cpp
  src/game/setup_filters.cpp
  src/game/setup_scenes.cpp
  src/gui/lobby_gizmos.cpp
  src/gui/options_season.cpp
  src/gui/profile_gizmos.cpp
  src/gui/rule_spin_boxes.cpp
  src/gui/selection_lists.cpp
  src/gui/session_buttons.cpp
  src/gui/setting_sliders.cpp
  src/gui/text_gizmo.cpp
  src/gui/text_value_gizmos.cpp
  src/gui/weekend_flow.cpp
  src/net/net_wire.cpp
  src/net/server_browser.cpp
  src/net/serverlist/server_list.cpp
  src/net/update_scheduler.cpp
  src/physics/car/setup_texts.cpp
  src/physics/hd/hd_chassis.cpp
  src/physics/hd/hd_damage.cpp
  src/physics/hd/hd_path_aids.cpp
  src/physics/hd/hd_suspension.cpp
  src/physics/hd/hd_tire_binding.cpp
  src/physics/hd/hd_tire_force.cpp
  src/physics/hd/hdvehicle.cpp
  src/physics/light/light_grip.cpp
  src/physics/light/light_model.cpp
  src/physics/light/light_setup.cpp
  src/physics/light/light_wheel.cpp
  src/physics/multibody/physics_model_load.cpp
  src/platform/audio/audio_device.cpp
  src/platform/gfx/direct3d.cpp
  src/platform/movie/movie.cpp
  src/presentation/camera.cpp
  src/presentation/cockpit_display.cpp
  src/presentation/local_camera_set.cpp
  src/presentation/needle_gauge.cpp
  src/presentation/onscreen.cpp
  src/presentation/render.cpp
  src/presentation/screen_page.cpp
  src/presentation/specialfx.cpp
  src/presentation/surface_effects.cpp
  src/race/steward_clock.cpp
  src/race/steward_timing.cpp
  src/replay/replay_data_playback.cpp
  src/session/message_dispatch.cpp
  src/track/ai_path.cpp
  src/track/surface_material.cpp
  src/track/waypoint.cpp
  src/track/weather.cpp
  src/track/weather_forecast.cpp
  src/vehicle/ai_driver_step.cpp
  src/vehicle/ai_driver_traffic.cpp
  src/vehicle/car_files.cpp
  src/vehicle/scoring.cpp
  src/vehicle/vehicle_collision.cpp
  src/vehicle/vehicle_race.cpp
  tests/apps/vizcal/setup_wizard_test.cpp
  tests/audio/commentary_season_test.cpp
  tests/audio/demo_lap_sound_test.cpp
  tests/audio/movie_sound_test.cpp
  tests/audio/mpeg/mpeg_file_player_test.cpp
  tests/core/config_test.cpp
  tests/core/dir_listing_test.cpp
  tests/engine/actor_manager_test.cpp
  tests/engine/adapter_list_test.cpp
  tests/engine/animation_test.cpp
  tests/engine/bitmap2d_test.cpp
  tests/engine/chunk_flags_test.cpp
  tests/engine/debug_drawing_test.cpp
  tests/engine/demo_cinematics_test.cpp
  tests/engine/display_content_test.cpp
  tests/engine/engine_test.cpp
  tests/engine/font_test.cpp
  tests/engine/instance_test.cpp
  tests/engine/light_test.cpp
  tests/engine/mas_archive_test.cpp
  tests/engine/mas_mesh_test.cpp
  tests/engine/material_test.cpp
  tests/engine/mts_reader_test.cpp
  tests/engine/particle_system_test.cpp
  tests/engine/probe_test.cpp
  tests/engine/scene_test.cpp
  tests/engine/scn_reader_test.cpp
  tests/engine/screen_content_test.cpp
  tests/engine/screen_panel_test.cpp
  tests/engine/screenshot_test.cpp
  tests/engine/shadow_receiver_grid_test.cpp
  tests/engine/track_render_test.cpp
  tests/engine/transform_routines_test.cpp
  tests/engine/video_texture_test.cpp
  tests/engine/vis_group_test.cpp
  tests/game/game_message_test.cpp
  tests/game/input_keyboard_test.cpp
  tests/game/plrfile_presets_test.cpp
  tests/game/plrfile_profiles_test.cpp
  tests/game/plrfile_test.cpp
  tests/net/server_browser_test.cpp
  tests/net/serverlist/query_reporting_test.cpp
  tests/net/serverlist/server_list_test.cpp
  tests/net/transport/transport_lossy_test.cpp
  tests/net/transport/transport_session_test.cpp
  tests/physics/car/hdv_reader_test.cpp
  tests/physics/car/model_agreement_test.cpp
  tests/physics/car/setup_estimates_test.cpp
  tests/physics/hd/hd_path_aids_test.cpp
  tests/physics/hd/hd_pose_test.cpp
  tests/physics/hd/hdvehicle_build_test.cpp
  tests/physics/light/light_grip_test.cpp
  tests/physics/multibody/multibody_dynamics_test.cpp
  tests/physics/multibody/vector_math_test.cpp
  tests/presentation/cinematic_script_test.cpp
  tests/presentation/surface_effects_test.cpp
  tests/presentation_gfx/demo_screenshots_test.cpp
  tests/presentation_gfx/displays_render_test.cpp
  tests/presentation_gfx/vehgfx_render_test.cpp
  tests/race/pitstop_manager_test.cpp
  tests/race/steward_session_test.cpp
  tests/race/steward_test.cpp
  tests/replay/replay_playback_test.cpp
  tests/session/browser_e2e_test.cpp
  tests/session/entry_e2e_test.cpp
  tests/session/front_end_e2e_test.cpp
  tests/session/game_test.cpp
  tests/session/garage_e2e_test.cpp
  tests/session/message_dispatch_test.cpp
  tests/session/program_hooks_test.cpp
  tests/session/replays_e2e_test.cpp
  tests/session/weekend_e2e_test.cpp
  tests/support/mpeg_support/mpeg_reference.cpp
  tests/vehicle/demo_drive_test.cpp
  tests/vehicle/light_vehicle_test.cpp
  tests/vehicle/vehicle_test.cpp
  tools/lib/demo_car_graphics.cpp
  tools/lib/menu_content_championship.cpp
  tools/lib/menu_content_controls.cpp
  tools/lib/menu_content_garage.cpp
  tools/lib/menu_content_lobby.cpp
  tools/lib/menu_content_multiplayer.cpp
  tools/lib/menu_content_options.cpp
  tools/lib/menu_content_replays.cpp
  tools/lib/menu_content_weekend.cpp
  tools/lib/screen_content.cpp
  tools/lib/track_aiw.cpp
  tools/lib/track_builder.cpp
  tools/lib/track_cameras.cpp
  tools/lib/track_circuit.cpp
  tools/lib/track_loose.cpp
  tools/lib/track_mesh.cpp
  tools/lib/track_scenery.cpp
  tools/lib/track_textures.cpp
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
